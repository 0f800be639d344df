// Placing a top-level window by its outer frame. A window manager reports a window's frame only once the
// window is mapped, with a show, move or resize event; until then the frame counts as empty.
#pragma once

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

class FramePlacement {
 public:
  // Whether `event` may be the one that brings the frame (an expose: a window manager maps a window
  // once its frame is built).
  static bool MayReportFrame(const QEvent& event) {
    return event.type() == QEvent::Show || event.type() == QEvent::Move || event.type() == QEvent::Resize ||
           event.type() == QEvent::Expose;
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

// Moves `window` so that a frame of `outer` size lies at the centre of `area` (a window's position is its
// frame's).
void CentreFrame(QWidget& window, QSize outer, const QRect& area);
// The inside of a window whose frame, of `outer` size with `frame` round the inside, lies at the centre of
// `area`. Placing a window by its inside does not depend on Qt's own idea of the frame, which may lag
// behind the window manager's.
QRect CentredInside(QSize outer, const QMargins& frame, const QRect& area);
