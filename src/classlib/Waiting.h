// The class library's hook for the waits of the program's thread for work that another thread does (a
// database call, a script's statements): the window library installs a wait that keeps the windows
// painting and answering the window system meanwhile. The wait itself is work::Wait (work/Wait.h), which
// without a hook blocks on the work's own condition variable.
#pragma once

#include <functional>

namespace waiting {

struct Waiter {
  // Returns once `finished()` is true; `frame()` is called about once per display frame and once more
  // at the end, `finished()` is looked at after each frame and after each `wake()`.
  std::function<void(const std::function<bool()>& finished, const std::function<void()>& frame)> until;
  // Has the current wait look at its condition at once. Safe from any thread, and after the wait that
  // installed it has gone.
  std::function<void()> wake;
};

// Installs `waiter` and returns the one it replaces; an empty one removes the hook. On the program's
// thread.
Waiter SetWaiter(Waiter waiter);
// The waiter installed now (empty when none). On the program's thread.
const Waiter& Current();

}  // namespace waiting
