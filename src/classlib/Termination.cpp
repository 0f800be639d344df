#include "classlib/Termination.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t requested = 0;
}

void RequestTermination() noexcept { requested = 1; }
bool TerminationRequested() noexcept { return requested != 0; }
