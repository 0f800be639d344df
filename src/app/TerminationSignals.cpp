#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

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

constexpr int kRequests[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t Requests() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kRequests) sigaddset(&set, signal);
  return set;
}

// The requests are taken here and nowhere else. The Firebird client sets a handler of its own for SIGINT
// and SIGTERM when it is first used, which wakes a thread of the client's that runs a shutdown of its own
// while the program is ending (and exiting under that thread crashes the process). Blocked in every
// thread, which all descend from the one that blocked them, the signals never reach any handler: this
// thread takes them as they come.
void TakeRequests() {
  const sigset_t set = Requests();
  for (;;) {
    siginfo_t info;
    const int signal = ::sigwaitinfo(&set, &info);
    if (signal > 0) OnSignal(signal);
  }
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
  // Blocked before the taking thread exists, so that it and every thread made from here on has them
  // blocked; one that comes meanwhile waits, pending, for that thread.
  const sigset_t set = Requests();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The handler serves what reaches a thread that was running before this call (a test's); the
  // client's handler, set later, passes them on to it.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kRequests) ::sigaction(signal, &action, nullptr);
  static bool taking = false;
  if (taking) return;
  try {
    std::thread(TakeRequests).detach();
    taking = true;
  } catch (const std::system_error& failure) {
    // Without the thread the handler alone serves them, in whichever thread they reach.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    standard_error::Report(
        std::string("SIGTERM, SIGHUP and SIGINT are served without a thread of their own: ") +
        failure.what());
  }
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
