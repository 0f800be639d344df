// Placing a top-level window by its outer frame. A window manager reports a window's frame only once the
// window is mapped, with a show, move or resize event; until then the frame counts as empty.
#pragma once

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

class FramePlacement {
 public:
  // Whether `event`, which the window's native window has taken in, may be the one that brings the
  // frame: a window manager maps a window once its frame is built (an expose), and moves or resizes it
  // when it frames it, also one that was mapped before the window manager started. The window's own
  // show places it before it is mapped; its own moves and resizes repeat its native window's, so a
  // placement that watched both would ask the server twice for each.
  static bool MayReportFrame(const QEvent& event) {
    return event.type() == QEvent::Move || event.type() == QEvent::Resize || event.type() == QEvent::Expose;
  }

  // The frame `window` has now, when the window is due to be placed: the first time, and again whenever
  // the frame changes while the window keeps the size it had when last placed. A frame that stays as it
  // was gives nothing, and a window resized since (by the operator, or maximised) is left alone, so
  // neither a move nor a resize is undone.
  std::optional<QMargins> Due(const QWidget& window);
  // Called after placing, when that changed the window's size: the size it was given.
  void Placed(const QWidget& window);
  // The next call places the window again.
  void Reset() { *this = FramePlacement(); }

 private:
  bool placed_ = false;
  QMargins frame_;
  QSize size_;
};

// Has `fit` run when `window`, a top-level window, is shown, and again, queued (once the native window has
// taken the event in, so that it does not undo the new place), after each event of its native window that
// may bring the frame. Called once, by the window's constructor; `fit` lives as long as the window.
void FollowFrame(QWidget& window, std::function<void()> fit);

// The inside of a window whose frame, of `outer` size with `frame` round the inside, lies at the centre of
// `area`. Every window is placed by its inside (setGeometry), from the frame the window manager announced:
// Qt's own idea of the frame, which a move by the frame's corner would rely on, may lag behind it.
QRect CentredInside(QSize outer, const QMargins& frame, const QRect& area);
