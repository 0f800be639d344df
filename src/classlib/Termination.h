// A request to end the program that did not come from the operator's close (a termination signal, the
// end of the session). It is only noted here, safe to call from a signal handler and readable from any
// thread; the application acts on it between handlers, and a script run stops after the statement that
// is executing. How a program with work left behind ends: work/LeftBehind.h.
#pragma once

void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
// The same, by a signal: the first one noted is kept, so that a program asked to end by a signal can end
// by that signal once its work is written. TerminationSignal() is 0 while none was noted.
void RequestTermination(int signal) noexcept;
int TerminationSignal() noexcept;
