// A TCP relay on 127.0.0.1 that holds every chunk of bytes for a fixed delay before passing it on, in
// either direction, and counts round trips: a burst from the client followed by a burst from the server.
// It stands for a network link with latency between the client and a server on this machine.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

class DelayingRelay {
 public:
  // Listens on a free loopback port; each connection made to it is relayed to 127.0.0.1:`serverPort`.
  // Throws std::runtime_error when no socket can be set up.
  DelayingRelay(int serverPort, std::chrono::microseconds delay);
  ~DelayingRelay();  // stops relaying and closes every socket
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  int port() const { return port_; }
  // Round trips over every connection so far. A call that waits for its answer has seen its answer pass
  // the relay, so the count read after it is complete.
  long RoundTrips() const { return roundTrips_.load(); }

 private:
  void Run();

  int serverPort_;
  std::chrono::microseconds delay_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose write end ends Run
  int port_ = 0;
  std::atomic<long> roundTrips_{0};
  std::thread thread_;
};

}  // namespace bench
