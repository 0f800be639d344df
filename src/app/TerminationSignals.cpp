#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "classlib/StandardError.h"
#include "classlib/Termination.h"
#include "classlib/gui/Application.h"

namespace termination {

namespace {

int wakeFds[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  RequestTermination(signal);
  if (wakeFds[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void InstallHandlers() {
  // A closed standard error (the reader of a pipe gone) fails the report's write, and nothing more: the
  // log's entries are still written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  if (wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) {
    // Nothing could ever serve a noted request: the signals keep their default action, ending the
    // program at once, rather than being noted and never acted on.
    wakeFds[0] = wakeFds[1] = -1;
    standard_error::Report(
        std::string("SIGTERM, SIGHUP and SIGINT will end the program without writing the log: ") +
        std::strerror(errno));
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

void ServeFromEventLoop(TApplication& application) {
  if (wakeFds[0] < 0) return;
  // The notifier is the application's child, so the connection ends with the application.
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
    char buffer[64];
    while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
    }
    application.ServeTermination();
  });
  // A request that came before the loop existed is served as soon as it runs.
  if (TerminationRequested()) OnSignal(0);
}

}  // namespace termination
