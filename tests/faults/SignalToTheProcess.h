// A termination signal as one from outside comes: to the whole process, not to the calling thread. The
// program takes these signals on a thread of its own, so this returns once the request is noted, as a
// handler had noted it by the time raise() returned; the test's next step then comes after the request.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "classlib/Termination.h"

namespace faults {

inline void SignalTheProcess(int signal) {
  ASSERT_EQ(::kill(::getpid(), signal), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!TerminationRequested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(TerminationRequested()) << "signal " << signal << " was never taken";
}

}  // namespace faults
