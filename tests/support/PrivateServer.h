// A Firebird server of the test's own, on a free loopback port, with its own root folder, configuration,
// lock folder and security database. The machine's Firebird files and port 3050 are never touched: the
// root reaches the server child only through its FIREBIRD and FIREBIRD_LOCK variables.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class PrivateServer {
 public:
  // Prepares the root, gives SYSDBA `sysdbaPassword` and starts the server; `configuration` (lines of
  // firebird.conf, e.g. "WireCrypt = Disabled\n") is added to its own. Throws std::runtime_error when the
  // server does not come up within a bounded time.
  explicit PrivateServer(std::string sysdbaPassword = "tarnwheel", std::string configuration = {});
  ~PrivateServer();  // stops the server and removes its root
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  int port() const { return port_; }
  const std::string& root() const { return root_; }
  const std::string& password() const { return password_; }
  // How a client names `absolutePath` on this server: "127.0.0.1/<port>:<absolutePath>".
  std::string Address(const std::string& absolutePath) const;
  // Makes `alias` a name of `absolutePath` in the server's own databases.conf, reached as
  // "127.0.0.1/<port>:<alias>". A running server is started again: it notices a change of the file by
  // its time in whole seconds, and would miss one made within the second it last read it.
  void AddAlias(const std::string& alias, const std::string& absolutePath);

  // Usable mid-test: Stop ends the server process (SIGTERM, then SIGKILL; bounded), Start runs it again
  // on the same port and waits until it listens.
  void Stop();
  void Start();
  bool Running() const { return pid_ > 0; }
  // Freezes the server process (SIGSTOP), as a host that stops answering or a dead link does: its port
  // still accepts connections, and nothing answers on them. Thaw lets it go on (SIGCONT).
  void Freeze();
  void Thaw();

 private:
  // Runs the server on port_ and waits until it listens there itself; false (the server stopped again)
  // when another program holds the port.
  bool StartListening();

  std::string root_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A loopback port nobody listens on at the moment of asking.
int FreeLoopbackPort();

}  // namespace testing_support
