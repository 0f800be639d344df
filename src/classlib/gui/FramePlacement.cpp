#include "classlib/gui/FramePlacement.h"

#include <QWidget>
#include <QWindow>

std::optional<QMargins> FramePlacement::Due(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  const QMargins frame = handle ? handle->frameMargins() : QMargins();
  if (placed_ && (frame == frame_ || !frame_.isNull())) return std::nullopt;
  placed_ = true;
  frame_ = frame;
  return frame;
}

void CentreFrame(QWidget& window, QSize outer, const QRect& area) {
  QRect frame(QPoint(0, 0), outer);
  frame.moveCenter(area.center());
  window.move(frame.topLeft());
}
