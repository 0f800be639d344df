// A TCP relay on 127.0.0.1 in front of a server on this machine that holds back one kind of request of
// Firebird's wire protocol: a chunk from the client that begins with operation code `opcode` (a 4-byte
// big-endian word) is passed on `delay` later, for the first `times` such chunks; everything else passes
// at once. The server must run with WireCrypt = Disabled, or after the login the relay sees only
// encrypted bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace testing_support {

// Firebird's operation codes (remote/protocol.h).
inline constexpr std::uint32_t kOpDetach = 21;

class OpcodeRelay {
 public:
  // Listens on a free loopback port; each connection made to it is relayed to 127.0.0.1:`serverPort`.
  // Throws std::runtime_error when no socket can be set up.
  OpcodeRelay(int serverPort, std::uint32_t opcode, std::chrono::milliseconds delay, int times = 1);
  ~OpcodeRelay();  // stops relaying and closes every socket
  OpcodeRelay(const OpcodeRelay&) = delete;
  OpcodeRelay& operator=(const OpcodeRelay&) = delete;

  int port() const { return port_; }
  // Requests held back so far, and those of them passed on since.
  int Held() const { return held_.load(); }
  int Passed() const { return passed_.load(); }

 private:
  void Run();

  int serverPort_;
  std::uint32_t opcode_;
  std::chrono::milliseconds delay_;
  int times_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose write end ends Run
  int port_ = 0;
  std::atomic<int> held_{0}, passed_{0};
  std::thread thread_;
};

}  // namespace testing_support
