// A request to end the program that did not come from the operator's close (a termination signal, the
// end of the session). It is only noted here, safe to call from a signal handler and readable from any
// thread; the application acts on it between handlers, and a script run stops after the statement that
// is executing.
#pragma once

void RequestTermination() noexcept;
bool TerminationRequested() noexcept;
// The same, by a signal: the first one noted is kept, so that a program asked to end by a signal can end
// by that signal once its work is written. TerminationSignal() is 0 while none was noted.
void RequestTermination(int signal) noexcept;
int TerminationSignal() noexcept;

// Work was left running on another thread that still uses the window's objects (a connect that could
// not be interrupted). The program must then end without destroying them.
void NoteAbandonedWork() noexcept;
bool WorkAbandoned() noexcept;

// Once work has been abandoned, the one way out: the process ends here with `status`, after flushing its
// streams, destroying nothing (the abandoned thread may still touch the window's objects at any moment)
// and not waiting on the database client, which the thread is inside. Returns when nothing was abandoned.
// Whoever calls it has run the close handler.
void ExitIfWorkAbandoned(int status) noexcept;
