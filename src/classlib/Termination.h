// A request to end the program that did not come from the operator's close (a termination signal, the
// end of the session). It is only noted here, safe to call from a signal handler and readable from any
// thread; the application acts on it between handlers, and a script run stops after the statement that
// is executing.
#pragma once

void RequestTermination() noexcept;
bool TerminationRequested() noexcept;

// A close of the main window asked for while a command runs. The close itself waits for the command; a
// script run uses the note to give the statement under way a bounded time. Taking it clears it.
void NoteHeldClose() noexcept;
bool TakeHeldClose() noexcept;

// Work was left running on another thread that still uses the window's objects (a connect that could
// not be interrupted). The program must then end without destroying them.
void NoteAbandonedWork() noexcept;
bool WorkAbandoned() noexcept;
