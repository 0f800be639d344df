// The one wait of the program's thread for work that another thread does (a database call, a script's
// statements). The window library installs a wait that keeps the windows painting and answering the
// window system meanwhile; without it (the database layer's own tests, a front-end without a window) the
// wait blocks on a condition variable and still calls `frame` about once per frame.
#pragma once

#include <functional>

namespace waiting {

struct Waiter {
  // Returns once `finished()` is true; `frame()` is called about once per display frame and once more
  // at the end, `finished()` is looked at after each frame and after each Wake().
  std::function<void(const std::function<bool()>& finished, const std::function<void()>& frame)> until;
  // Has the current wait look at its condition at once. Safe from any thread.
  std::function<void()> wake;
};

// Installs `waiter` and returns the one it replaces; an empty one puts the plain wait back.
Waiter SetWaiter(Waiter waiter);

void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame);
void Wake();

}  // namespace waiting
