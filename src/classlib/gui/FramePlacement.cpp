#include "classlib/gui/FramePlacement.h"

#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <utility>

#include "classlib/gui/XConnection.h"

namespace {

// The frame an X window manager announces for `window` (_NET_FRAME_EXTENTS), in Qt's logical pixels; none
// elsewhere or before it does. Read from the server each time: Qt keeps what it measured until the next
// configure event, and a measure taken while the frame is being built stays wrong (-436 for a 437-pixel
// window under openbox) when no further configure follows.
std::optional<QMargins> AnnouncedFrame(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  xcb_connection_t* connection = x_connection::Get();
  if (!connection || !handle) return std::nullopt;
  // Interned, not only looked up: a program started before its window manager finds no such atom yet,
  // and would never learn its frame if the missing one were kept. An interned name keeps its atom for
  // the server's life, and the window manager that comes later uses the same.
  static xcb_atom_t extents = XCB_ATOM_NONE;
  if (extents == XCB_ATOM_NONE) {
    const char name[] = "_NET_FRAME_EXTENTS";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom) return std::nullopt;  // asked again next time
    extents = atom->atom;
  }
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, xcb_window_t(handle->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
          nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
  const auto* side =
      static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));  // left, right, top, bottom
  const qreal ratio = handle->devicePixelRatio();
  auto logical = [ratio](uint32_t pixels) { return qRound(pixels / ratio); };
  return QMargins(logical(side[0]), logical(side[2]), logical(side[1]), logical(side[3]));
}

}  // namespace

std::optional<QMargins> FramePlacement::Due(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  const std::optional<QMargins> announced = AnnouncedFrame(window);
  QMargins frame = announced ? *announced : handle ? handle->frameMargins() : QMargins();
  // While a window manager is still building its frame, Qt measures it from the frame window's tree and
  // may report margins not yet right (negative ones, or the whole frame on one side).
  if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) {
    if (placed_) return std::nullopt;
    frame = QMargins();
  }
  if (placed_ && (frame == frame_ || window.size() != size_)) return std::nullopt;
  placed_ = true;
  frame_ = frame;
  size_ = window.size();
  return frame;
}

void FramePlacement::Placed(const QWidget& window) { size_ = window.size(); }

namespace {

// Relays a window's show, and the events of its native window that may bring the frame, to its fit. A
// child of the window, so that a fit still queued when the window goes is dropped with it.
class FrameFollower : public QObject {
 public:
  FrameFollower(QWidget& window, std::function<void()> fit)
      : QObject(&window), window_(window), fit_(std::move(fit)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && window_.isWindow()) {
      if (QWindow* handle = window_.windowHandle())
        handle->installEventFilter(this);  // once: a second install replaces the first
      fit_();
    } else if (watched == window_.windowHandle() && FramePlacement::MayReportFrame(*event)) {
      QMetaObject::invokeMethod(this, fit_, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> fit_;
};

}  // namespace

void FollowFrame(QWidget& window, std::function<void()> fit) { new FrameFollower(window, std::move(fit)); }

QRect CentredInside(QSize outer, const QMargins& frame, const QRect& area) {
  QRect whole(QPoint(0, 0), outer);
  whole.moveCenter(area.center());
  return whole.marginsRemoved(frame);
}
