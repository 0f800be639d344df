#include "classlib/gui/InputGate.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "classlib/gui/XConnection.h"

namespace input_gate {

bool IsOperatorInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

namespace {

bool Within(const QObject* receiver, const QWidget* top) {
  if (!top) return false;
  if (const auto* widget = qobject_cast<const QWidget*>(receiver)) return widget->window() == top;
  if (const auto* window = qobject_cast<const QWindow*>(receiver)) return window == top->windowHandle();
  return false;
}

xcb_atom_t EndOfInputAtom(xcb_connection_t* connection) {
  static constexpr std::string_view kName = "_POPRAVKI_END_OF_INPUT";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(kName.size()), kName.data()),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window of the program's own on the X server, to send the marker to.
xcb_window_t OwnWindow() {
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->handle() && window->isVisible()) return xcb_window_t(window->winId());
  return XCB_WINDOW_NONE;
}

// Takes the marker out of the X events before Qt sees them, and notes when the one awaited has come.
class MarkerFilter : public QAbstractNativeEventFilter {
 public:
  MarkerFilter(xcb_atom_t type, std::uint32_t serial, QEventLoop& loop)
      : type_(type), serial_(serial), loop_(loop) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->type != type_) return false;
    // The loop ends once the pass that brought the marker is over.
    if (client->data.data32[0] == serial_) loop_.quit();
    return true;
  }

 private:
  xcb_atom_t type_;
  std::uint32_t serial_;
  QEventLoop& loop_;
};

}  // namespace

bool ForOpenBox(const QObject* receiver) {
  return Within(receiver, QApplication::activePopupWidget()) ||
         Within(receiver, QApplication::activeModalWidget());
}

void DiscardPending() {
  xcb_connection_t* connection = x_connection::Get();
  const xcb_window_t window = connection ? OwnWindow() : xcb_window_t(XCB_WINDOW_NONE);
  static const xcb_atom_t type = connection ? EndOfInputAtom(connection) : xcb_atom_t(XCB_ATOM_NONE);
  if (window == XCB_WINDOW_NONE || type == XCB_ATOM_NONE) {
    // No X server: what is queued is all there is.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // A message to the program's own window: the X server sends it after every event it had for the
  // program before, so once it is back, all of them have been handed over, in order.
  static std::uint32_t serial = 0;
  QEventLoop loop;
  MarkerFilter filter(type, ++serial, loop);
  QCoreApplication::instance()->installNativeEventFilter(&filter);
  xcb_client_message_event_t marker{};
  marker.response_type = XCB_CLIENT_MESSAGE;
  marker.format = 32;
  marker.window = window;
  marker.type = type;
  marker.data.data32[0] = serial;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
  xcb_flush(connection);
  // Bounded only for an X server that has gone away meanwhile.
  constexpr int kBoundMs = 2000;
  QTimer::singleShot(kBoundMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::AllEvents);
  // The events handed over with the marker reach their receivers in this pass, to be dropped.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::instance()->removeNativeEventFilter(&filter);
}

}  // namespace input_gate
