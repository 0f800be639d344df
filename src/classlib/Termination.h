// A request to end the program that did not come from the operator's close (a termination signal, the
// end of the session). It is only noted here, safe to call from a signal handler and readable from any
// thread; the application acts on it between handlers, and a script run stops after the statement that
// is executing. How a program with work left behind ends: work/LeftBehind.h.
#pragma once

void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
