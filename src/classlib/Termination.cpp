#include "classlib/Termination.h"

#include <atomic>

namespace {
// Lock-free: safe in a signal handler, and read by the database thread.
std::atomic<bool> requested{false};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void RequestTermination() noexcept { requested.store(true); }
bool TerminationRequested() noexcept { return requested.load(); }

void RequestTermination(int signal) noexcept {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  RequestTermination();
}
int TerminationSignal() noexcept { return firstSignal.load(); }
