// popravki-batch: one correction on many databases, from a terminal, on the window's layers: the same
// reader and line rules, the same connection routine and commands, the same log entries.
#pragma once

#include <string>
#include <vector>

namespace batch {

// Runs the command line `arguments` (without the program's name) and gives the exit status. The
// termination signals must have been routed to NoteSignal first.
int Run(const std::vector<std::string>& arguments);

// Called from the signal handler: SIGINT, SIGTERM or SIGHUP. The first asks the run to end; a second
// SIGINT cancels the statements under way at once. Async-signal-safe. Also called with SIGPIPE when a
// write to standard output or error finds its reader gone.
void NoteSignal(int signal) noexcept;

// The signal the program is to end by once Run has returned and the client is ended: the first one
// noted, 0 for none.
int EndingSignal() noexcept;

}  // namespace batch
