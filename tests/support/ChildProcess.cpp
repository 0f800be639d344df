/*
 * Starts programs as children of the test process, waits for them with a time limit, and reads
 * their state from Linux's /proc. Spawn forks and executes, WaitForExit polls and reaps, and
 * ChildProcess joins the two, keeping the pid and, once the child has ended, its status. The
 * status is collected from the kernel only once, so later waits and the destructor go by the
 * stored value. The last two functions look at a running process from outside, without its
 * cooperation.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

// The child dies with the thread that called this, since Linux ties the parent-death signal to
// that thread, so call it from one that outlives the child. The caller must reap the returned pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const SpawnOptions& options) {
  if (argv.empty()) throw std::invalid_argument("Spawn: no program");
  // Built before the fork because the child may not allocate. The pointers borrow from argv and
  // env, and execve needs the closing null in both arrays.
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  const char* const cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const char* const input = options.input.c_str();
  const char* const output = options.output.empty() ? "/dev/null" : options.output.c_str();
  const int outputFlags = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here on: another thread may have held the allocator's lock.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    // Changing folder comes first, so relative input, output and program paths are resolved
    // against cwd. A failure in the child shows only as exit code 127, not as an exception.
    if (cwd && ::chdir(cwd) != 0) ::_exit(127);
    const int in = ::open(input, O_RDONLY);
    const int out = ::open(output, outputFlags, 0644);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  return pid;
}

// An empty value removes the variable, so a child can't be given one that is set but empty.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty())
      merged.erase(name);
    else
      merged[name] = value;
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : merged) env.push_back(name + "=" + value);
  return env;
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    // Checked after waitpid, so even a limit of zero looks once. An empty result means the child
    // still runs and can be waited for again.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                           const std::string& cwd, const std::map<std::string, std::string>& env,
                           const std::string& outputFile) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions options;
  options.cwd = cwd;
  options.output = outputFile;
  pid_ = Spawn(argv, EnvironmentWith(env), options);
}

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so only an uncollected child is killed.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const std::optional<int> raw = WaitForExit(pid_, timeout);
  if (!raw) return std::nullopt;
  if (WIFSIGNALED(*raw)) endSignal_ = WTERMSIG(*raw);
  // Follows the shell's convention: death by SIGKILL (9) gives 137. endSignal_ tells that apart
  // from a plain exit with 137.
  status_ = WIFEXITED(*raw) ? WEXITSTATUS(*raw) : 128 + WTERMSIG(*raw);
  return status_;
}

bool ChildProcess::Catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      // Signal n is bit n-1 of the mask: SIGTERM (15) is bit 14, hex 4000.
      return (mask >> (signal - 1)) & 1ULL;
    }
  }
  return false;
}

bool ConnectedToLoopbackPort(pid_t pid, int port) {
  const std::string proc = "/proc/" + std::to_string(pid);
  // The process's own sockets, by inode: its descriptors read "socket:[inode]".
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
    // Drops the 8 characters of "socket:[" and the final bracket: "socket:[123]" has 12
    // characters, so 3 are kept. A descriptor closed since the listing is skipped.
    if (!unreadable && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  // Lines of "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...", addresses as hex
  // "0100007F:0C38", state 01 for an established connection.
  char remote[16];
  // Port 3128 becomes 0C38. Only IPv4 connections are found, as /proc lists IPv6 sockets in a
  // separate table.
  std::snprintf(remote, sizeof remote, "0100007F:%04X", unsigned(port));
  std::ifstream tcp(proc + "/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    // The table covers the whole network namespace, so the inode must also be one of this
    // process's own.
    if (peer == remote && state == "01" && inodes.count(inode)) return true;
  }
  return false;
}

}  // namespace testing_support
