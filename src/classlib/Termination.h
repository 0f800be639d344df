// A request to end the program that did not come from the operator's close (a termination signal, the
// end of the session). It is only noted here, safe to call from a signal handler; the application acts
// on it between handlers, and a script run stops after the statement that is executing.
#pragma once

void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
