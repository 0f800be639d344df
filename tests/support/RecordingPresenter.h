// A script run shown without a screen: a paint the run asks for does nothing, the waits for the
// statement thread are counted, and each is the one wait without a window (a condition variable).
// `onFrame`, when set, runs after each of the run's own frame steps, on the waiting thread.
#pragma once

#include <functional>

#include "script/RunPresenter.h"
#include "work/Wait.h"

namespace testing_support {

class RecordingPresenter : public RunPresenter {
 public:
  void Paint() override {}

  void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) override {
    ++waits;
    work::Wait(ticket, &watch, [&] {
      frame();
      if (onFrame) onFrame();
    });
  }

  int waits = 0;
  std::function<void()> onFrame;
};

}  // namespace testing_support
