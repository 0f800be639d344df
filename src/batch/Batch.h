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
// SIGINT cancels the statements under way at once. Async-signal-safe.
void NoteSignal(int signal) noexcept;

}  // namespace batch
