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
  // Whether `event` may be the one that brings the frame.
  static bool MayReportFrame(const QEvent& event) {
    return event.type() == QEvent::Show || event.type() == QEvent::Move || event.type() == QEvent::Resize;
  }

  // The frame `window` has now, when the window is due to be placed: the first time, and once more when
  // a real frame is first reported. A frame that stays as it was gives nothing, so neither a move nor a
  // resize by the operator is undone.
  std::optional<QMargins> Due(const QWidget& window);
  // The next call places the window again.
  void Reset() { *this = FramePlacement(); }

 private:
  bool placed_ = false;
  QMargins frame_;
};

// Moves `window` so that a frame of `outer` size lies at the centre of `area` (a window's position is its
// frame's).
void CentreFrame(QWidget& window, QSize outer, const QRect& area);
