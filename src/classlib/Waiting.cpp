#include "classlib/Waiting.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace waiting {

namespace {

// The wait without a window: a frame every 16 ms, a wake-up through a condition variable.
struct PlainWait {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;

  void Until(const std::function<bool()>& finished, const std::function<void()>& frame) {
    while (!finished()) {
      frame();
      std::unique_lock lock(mutex);
      woken.wait_for(lock, std::chrono::milliseconds(16), [this] { return wake; });
      wake = false;
    }
    frame();
  }
  void Wake() {
    {
      const std::lock_guard lock(mutex);
      wake = true;
    }
    woken.notify_all();
  }
};

PlainWait& Plain() {
  static PlainWait plain;
  return plain;
}

Waiter& Current() {
  static Waiter waiter;
  return waiter;
}

}  // namespace

Waiter SetWaiter(Waiter waiter) {
  std::swap(Current(), waiter);
  return waiter;
}

void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame) {
  if (Current().until) {
    Current().until(finished, frame);
    return;
  }
  Plain().Until(finished, frame);
}

void Wake() {
  // Both: a wait begun before a waiter was installed or removed still wakes.
  if (Current().wake) Current().wake();
  Plain().Wake();
}

}  // namespace waiting
