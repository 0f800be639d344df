/*
 * Setters store the new state first and call Changed() last, so an attached view that reads the
 * model when notified finds the new values.
 */
#include "classlib/Controls.h"

#include <algorithm>

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void TLabel::SetCaption(AnsiString caption) {
  caption_ = std::move(caption);
  Changed();
}

void TLabeledEdit::SetText(AnsiString text) {
  text_ = std::move(text);
  Changed();
}

void TProgressBar::SetMin(int min) {
  min_ = min;
  // Max is lifted before the clamp, which needs low <= high: Min 150 on 0..100 gives 150..150 and
  // position 150.
  max_ = std::max(max_, min_);
  position_ = std::clamp(position_, min_, max_);
  Changed();
}

void TProgressBar::SetMax(int max) {
  max_ = std::max(max, min_);
  position_ = std::clamp(position_, min_, max_);
  Changed();
}

void TProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  Changed();
}

void TProgressBar::SetStep(int step) {
  step_ = step;
  Changed();
}

void TProgressBar::StepIt() {
  // Added as long long, since position plus step may exceed int; a negative step stops at Min.
  const long long next = static_cast<long long>(position_) + step_;
  position_ = int(std::clamp<long long>(next, min_, max_));
  Changed();
}

void TButton::SetCaption(AnsiString caption) {
  caption_ = std::move(caption);
  Changed();
}
