// What a script run needs of the window it is shown in. The run's model changes (label, bar, log) are
// its own; the window paints them and keeps itself alive while statements execute elsewhere. Every call
// but Wake comes on the window's thread.
#pragma once

#include <functional>

class RunPresenter {
 public:
  virtual ~RunPresenter() = default;

  // Has the window carry out its pending painting at once. While WaitUntil waits, the next frame paints
  // instead, so a run may ask after every statement at little cost.
  virtual void Paint() = 0;

  // Returns once `finished()` is true. It first paints what is pending; meanwhile the window paints,
  // answers the window system and takes no input, and `frame()` is called about once per display frame,
  // and once more after `finished()` has turned true, so that what the work did last is applied while
  // the window still paints by frames. `finished()` is looked at after each frame and after each Wake.
  virtual void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame) = 0;

  // Has WaitUntil look at `finished()` soon. Safe from any thread.
  virtual void Wake() = 0;
};
