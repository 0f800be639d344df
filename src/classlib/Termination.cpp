#include "classlib/Termination.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Lock-free atomics: safe in a signal handler, and read by the database thread.
std::atomic<bool> requested{false};
std::atomic<bool> abandoned{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void RequestTermination() noexcept { requested.store(true); }
bool TerminationRequested() noexcept { return requested.load(); }

void NoteAbandonedWork() noexcept { abandoned.store(true); }
bool WorkAbandoned() noexcept { return abandoned.load(); }

void ExitIfWorkAbandoned(int status) noexcept {
  if (!WorkAbandoned()) return;
  std::fflush(nullptr);
  std::_Exit(status);
}
