/*
 * Keeps one count for the process of pieces whose ticket was dropped too early. A ticket raises
 * it, the piece lowers it when its job ends, and EndProgram waits for zero before it lets a normal
 * exit go on.
 */
#include "work/LeftBehind.h"

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "classlib/Termination.h"
#include "work/GracePeriods.h"

namespace work {

namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
};

Count& Shared() {
  // Never destroyed: a piece may end after static destructors have begun.
  static Count* count = new Count;
  return *count;
}

}  // namespace

int WorkLeftBehind() {
  Count& count = Shared();
  const std::lock_guard lock(count.mutex);
  return count.running;
}

void NoteLeftBehind() {
  Count& count = Shared();
  const std::lock_guard lock(count.mutex);
  ++count.running;
}

void NoteLeftBehindEnded() {
  Count& count = Shared();
  {
    const std::lock_guard lock(count.mutex);
    --count.running;
  }
  count.changed.notify_all();
}

void EndProgram(int status, int signal) {
  Count& count = Shared();
  {
    std::unique_lock lock(count.mutex);
    // Without a request the bound is 2000 + 1000 = 3000 ms. With a bound of 0 the predicate is
    // still tested, so a count of zero returns normally.
    const auto bound = TerminationRequested() ? std::chrono::milliseconds(0) : grace::kCancel + grace::kAbort;
    if (count.changed.wait_for(lock, bound, [&] { return count.running == 0; })) return;
  }
  // Needed because _Exit runs no exit handlers and may leave stdio buffers unwritten.
  std::fflush(nullptr);
  if (signal != 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
  }
  // Reached without a signal, or when raise returns.
  std::_Exit(status);
}

}  // namespace work
