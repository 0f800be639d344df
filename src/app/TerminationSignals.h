// SIGTERM, SIGHUP and SIGINT become termination requests that the application serves from its event
// loop, so the close handler runs (the log's pending entries are written) when the program is asked to
// end by anything but its own window.
#pragma once

class TApplication;

namespace termination {

// Call first thing in main, before Qt exists: from then on these signals no longer kill the process
// outright but only note the request, and SIGPIPE is ignored.
void InstallHandlers();
// Once the application object exists: serve requests from its event loop, for as long as it lives.
void ServeFromEventLoop(TApplication& application);

}  // namespace termination
