// SIGTERM, SIGHUP and SIGINT become termination requests that the application serves from its event
// loop, so the close handler runs (the log's pending entries are written) when the program is asked to
// end by anything but its own window.
#pragma once

class TApplication;

namespace termination {

// Call first thing in main, before Qt or any other thread exists: from then on these signals no longer
// kill the process outright but only note the request, and SIGPIPE is ignored. They are blocked in the
// calling thread, and so in every thread made after it, and taken by a thread of their own; one sent to
// a single thread of those (raise) stays pending.
void InstallHandlers();
// Once the application object exists: serve requests from its event loop, for as long as it lives.
void ServeFromEventLoop(TApplication& application);

}  // namespace termination
