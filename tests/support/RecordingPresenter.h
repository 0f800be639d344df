// A script run shown without a screen: a paint the run asks for does nothing, the waits for the
// statement thread are counted, and each is a plain condition variable, with a frame every millisecond.
// `onFrame`, when set, runs after each of the run's own frame steps, on the waiting thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "script/RunPresenter.h"

namespace testing_support {

class RecordingPresenter : public RunPresenter {
 public:
  void Paint() override {}

  void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame) override {
    ++waits;
    std::unique_lock lock(mutex_);
    while (!finished()) {
      lock.unlock();
      frame();
      if (onFrame) onFrame();
      lock.lock();
      woken_.wait_for(lock, std::chrono::milliseconds(1), [this] { return wake_; });
      wake_ = false;
    }
    lock.unlock();
    frame();
  }

  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      wake_ = true;
    }
    woken_.notify_all();
  }

  int waits = 0;
  std::function<void()> onFrame;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

}  // namespace testing_support
