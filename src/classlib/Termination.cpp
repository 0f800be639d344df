#include "classlib/Termination.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Lock-free atomics: safe in a signal handler, and read by the database thread.
std::atomic<bool> requested{false};
std::atomic<bool> abandoned{false};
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

void NoteAbandonedWork() noexcept { abandoned.store(true); }
bool WorkAbandoned() noexcept { return abandoned.load(); }

void ExitIfWorkAbandoned(int status) noexcept {
  if (!WorkAbandoned()) return;
  std::fflush(nullptr);
  std::_Exit(status);
}
