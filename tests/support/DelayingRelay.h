// A TCP relay on 127.0.0.1 that holds every chunk of bytes for a fixed delay before passing it on, in
// either direction, and counts round trips: a burst from the client followed by a burst from the server.
// It stands for a network link with latency between the client and a server on this machine. It can also
// hold back one kind of request of Firebird's wire protocol for longer, as a server that is slow to
// answer just that request: the server must then run with WireCrypt = Disabled, or after the login the
// relay sees only encrypted bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace testing_support {

// Firebird's operation codes (remote/protocol.h).
inline constexpr std::uint32_t kOpDetach = 21;

// A chunk from the client that begins with operation code `opcode` (a 4-byte big-endian word) is passed
// on `delay` late instead, for the first `times` such chunks.
struct HoldBack {
  std::uint32_t opcode;
  std::chrono::milliseconds delay;
  int times = 1;
};

class DelayingRelay {
 public:
  // Listens on a free loopback port; each connection made to it is relayed to 127.0.0.1:`serverPort`.
  // Throws std::runtime_error when no socket can be set up.
  DelayingRelay(int serverPort, std::chrono::microseconds delay, std::optional<HoldBack> hold = {});
  ~DelayingRelay();  // stops relaying and closes every socket
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  int port() const { return port_; }
  // Round trips over every connection so far. A call that waits for its answer has seen its answer pass
  // the relay, so the count read after it is complete.
  long RoundTrips() const { return roundTrips_.load(); }
  // Requests held back so far, and those of them passed on since.
  int Held() const { return held_.load(); }
  int Passed() const { return passed_.load(); }

 private:
  void Run();

  int serverPort_;
  std::chrono::microseconds delay_;
  std::optional<HoldBack> hold_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose write end ends Run
  int port_ = 0;
  std::atomic<long> roundTrips_{0};
  std::atomic<int> held_{0}, passed_{0};
  std::thread thread_;
};

}  // namespace testing_support
