#include "classlib/gui/InputGate.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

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

// Waits until the X server has answered a request sent now: every event it had sent before is then in
// the client's hands.
void SyncWithXServer() {
  xcb_connection_t* connection = x_connection::Get();
  if (!connection) return;
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
}

}  // namespace

bool ForOpenBox(const QObject* receiver) {
  return Within(receiver, QApplication::activePopupWidget()) ||
         Within(receiver, QApplication::activeModalWidget());
}

void DiscardPending() {
  SyncWithXServer();
  // Qt reads the X connection on a thread of its own and hands events over from there: the loop runs a
  // little longer than one pass, so that what the reply above brought in is delivered too. Painting and
  // the window manager's messages are served as ever.
  constexpr int kHandOverMs = 20;
  QEventLoop loop;
  QTimer::singleShot(kHandOverMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::AllEvents);
}

}  // namespace input_gate
