#include "classlib/Termination.h"

#include <atomic>

namespace {
// Lock-free: safe in a signal handler, and read by the database thread.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void RequestTermination() noexcept { requested.store(true); }
bool TerminationRequested() noexcept { return requested.load(); }
