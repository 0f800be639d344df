#include "PrivateServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "WorkDir.h"

extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kInstalled = POPRAVKI_MULTIARCH_LIBDIR "/firebird/3.0";
const char* const kServer = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of this process with Firebird's own variables replaced, for the child only.
std::vector<std::string> ChildEnvironment(const std::string& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "FIREBIRD" || name == "FIREBIRD_LOCK" || name == "FIREBIRD_TMP" || name == "ISC_USER" ||
        name == "ISC_PASSWORD")
      continue;
    env.push_back(entry);
  }
  env.push_back("FIREBIRD=" + root);
  env.push_back("FIREBIRD_LOCK=" + root + "/lock");
  return env;
}

// Standard input from /dev/null, standard output and error added to `log`.
SpawnOptions AppendingTo(const std::string& log) {
  SpawnOptions options;
  options.output = log;
  options.appendOutput = true;
  return options;
}

bool Listens(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// Whether the socket listening on `port` of the loopback address is one of process `pid`'s: another
// test's server may have been given the same free port at the same moment, and answer in its place.
bool ListensItself(pid_t pid, int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  std::string inode;
  while (inode.empty() && std::getline(tcp, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    const std::size_t colon = local.find(':');
    if (state == "0A" && colon != std::string::npos &&
        std::stoi(local.substr(colon + 1), nullptr, 16) == port)  // 0A: listening
      inode = node;
  }
  if (inode.empty()) return false;
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable).string() == wanted) return true;
  }
  return false;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

PrivateServer::PrivateServer(std::string sysdbaPassword, std::string configuration)
    : password_(std::move(sysdbaPassword)) {
  static std::atomic<int> instances{0};
  root_ = MakeTempFolder("popravki-fbroot");
  try {
    for (const char* item : {"firebird.msg", "plugins", "UDF", "lib"})
      fs::create_symlink(fs::path(kInstalled) / item, fs::path(root_) / item);
    // The character set module must be a file of its own under the root: linked, the engine finds it
    // under another path than its configuration names and knows no WIN1251.
    fs::create_directory(root_ + "/intl");
    fs::copy_file(fs::path(kInstalled) / "intl/libfbintl.so", root_ + "/intl/libfbintl.so");
    fs::copy_file(fs::path(kInstalled) / "intl/fbintl.conf", root_ + "/intl/fbintl.conf");
    fs::copy_file("/etc/firebird/3.0/plugins.conf", root_ + "/plugins.conf");
    fs::copy_file("/var/lib/firebird/3.0/system/security3.fdb", root_ + "/security3.fdb");
    fs::permissions(root_ + "/security3.fdb", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root_ + "/lock");

    const std::string ipcName = "popravki_" + std::to_string(::getpid()) + "_" + std::to_string(instances++);
    const auto writeConfiguration = [&](int port) {
      port_ = port;
      WriteBytes(root_ + "/firebird.conf", "RemoteServicePort = " + std::to_string(port_) +
                                               "\n"
                                               "RemoteBindAddress = 127.0.0.1\n"
                                               "SecurityDatabase = " +
                                               root_ + "/security3.fdb\n" + "IpcName = " + ipcName + "\n" +
                                               configuration);
    };
    writeConfiguration(FreeLoopbackPort());
    WriteBytes(root_ + "/databases.conf",
               "security.db = " + root_ + "/security3.fdb\n{\n  RemoteAccess = false\n}\n");

    // SYSDBA's password goes into the private security database through the embedded engine of a child
    // that sees only the private root.
    WriteBytes(root_ + "/password.sql",
               "create or alter user SYSDBA password " + Quoted(password_) + " using plugin Srp;\ncommit;\n");
    const pid_t isql = Spawn(
        {kIsql, "-q", "-bail", "-user", "SYSDBA", "-i", root_ + "/password.sql", root_ + "/security3.fdb"},
        ChildEnvironment(root_), AppendingTo(root_ + "/isql.log"));
    const std::optional<int> status = WaitForExit(isql, 60s);
    if (!status) {
      ::kill(isql, SIGKILL);
      WaitForExit(isql, 5s);
      throw std::runtime_error("isql-fb did not finish setting the password");
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
      throw std::runtime_error("setting SYSDBA's password failed: " + ReadText(root_ + "/isql.log"));
    fs::remove(root_ + "/password.sql");

    // A port found free may be given to another test's server at the same moment: then ours cannot
    // listen on it, and the next free port is tried.
    for (int attempt = 1; !StartListening() && attempt < 5; ++attempt) writeConfiguration(FreeLoopbackPort());
    if (pid_ <= 0) throw std::runtime_error("the private Firebird server found no port of its own");
  } catch (...) {
    Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    throw;
  }
}

PrivateServer::~PrivateServer() {
  Stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string PrivateServer::Address(const std::string& absolutePath) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + absolutePath;
}

void PrivateServer::Freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateServer::Thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void PrivateServer::AddAlias(const std::string& alias, const std::string& absolutePath) {
  std::ofstream conf(root_ + "/databases.conf", std::ios::binary | std::ios::app);
  conf << alias << " = " << absolutePath << "\n";
  if (!conf.flush()) throw std::runtime_error("cannot add an alias to " + root_ + "/databases.conf");
  if (Running()) {
    Stop();
    Start();
  }
}

void PrivateServer::Start() {
  if (pid_ > 0) return;
  if (!StartListening())
    throw std::runtime_error("another program listens on the private Firebird server's port " +
                             std::to_string(port_));
}

bool PrivateServer::StartListening() {
  pid_ = Spawn({kServer}, ChildEnvironment(root_), AppendingTo(root_ + "/server.log"));
  const auto deadline = Clock::now() + 30s;
  // Since when another program listens on the port; the epoch while none does.
  Clock::time_point taken{};
  while (!ListensItself(pid_, port_)) {
    if (WaitForExit(pid_, 0ms)) {
      pid_ = -1;
      throw std::runtime_error("the private Firebird server ended at start: " +
                               ReadText(root_ + "/server.log") + ReadText(root_ + "/firebird.log"));
    }
    if (!Listens(port_))
      taken = {};
    else if (taken == Clock::time_point{})
      taken = Clock::now();
    if (taken != Clock::time_point{} && Clock::now() - taken >= 2s) {
      Stop();
      return false;
    }
    if (Clock::now() >= deadline) {
      Stop();
      throw std::runtime_error("the private Firebird server did not listen within 30 s");
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void PrivateServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);  // a frozen server takes the request once it runs again
  if (!WaitForExit(pid_, 10s)) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, 10s);
  }
  pid_ = -1;
}

}  // namespace testing_support
