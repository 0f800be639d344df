// Child processes for tests: one way to start them that is safe in a process with threads of its own
// (everything the child needs is prepared before fork; after it, only async-signal-safe calls), and the
// real program (or any binary) run as a child in a given folder with a given environment, waits bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct SpawnOptions {
  std::string cwd;                  // empty: this process's working directory
  std::string input = "/dev/null";  // standard input
  std::string output;               // standard output and error
  bool appendOutput = false;        // false: `output` is emptied first
};

// Starts `argv` (argv[0] a path) with exactly the environment `env` ("NAME=value" entries). The child
// runs in a session of its own, so no signal meant for the test's process group reaches it, and the
// kernel ends it should the test process die first (strictly, the thread that started it: tests do so
// from their main thread), so no child outlives a crashed or timed-out test.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const SpawnOptions& options);

// This process's environment with `changes` applied: a value replaces or adds its variable, an empty
// value removes it.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

// The raw wait status of the child `pid` once it has ended, -1 when it is no child of this process, or
// nullopt when it still runs after `limit`.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// Whether the process `pid` holds an established TCP connection to `port` on the loopback address, as the
// kernel lists it (/proc/PID/net/tcp, matched to the process's own sockets). A connect to a frozen server
// shows this way: the kernel completes it though nothing in the server reads from it.
bool ConnectedToLoopbackPort(pid_t pid, int port);

class ChildProcess {
 public:
  // `env` entries replace or add variables; an empty value removes the variable.
  ChildProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
               const std::map<std::string, std::string>& env, const std::string& outputFile);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal);

  // The exit status (128 + the signal for a child killed by one), or nullopt when the child has not
  // ended within `timeout`.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  // Once WaitFor has seen the end: the signal that killed the child, 0 when it exited (the status alone
  // cannot tell an exit with 130 from an end by SIGINT).
  int EndSignal() const { return endSignal_; }

  // Whether the child has installed a handler for `signal` (it then no longer dies of it outright).
  bool Catches(int signal) const;

  // Waits, bounded, until `condition` holds; returns whether it did.
  template <typename Condition>
  static bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int endSignal_ = 0;
};

}  // namespace testing_support
