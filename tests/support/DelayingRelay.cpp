/*
 * Runs a single background thread that owns every relayed connection, so the links and their
 * queues need no lock; only the three counters are atomic, because other threads read them. Each
 * pass of the loop sleeps until there is work, accepts a client, reads what has arrived into
 * timestamped chunks, then writes out those whose time has come. The constructor has the listener,
 * its port and the wake pipe ready before it starts the thread. The destructor wakes the thread
 * through that pipe and joins it before closing them.
 */
#include "DelayingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so call it directly after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Without Nagle's delay every chunk leaves as it is written; the relay adds the only delay there is.
void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;
  bool held = false;  // held back by the relay's HoldBack
};

// One relayed connection: what each side sent, waiting for its time to reach the other side.
struct Link {
  int client = -1;
  int server = -1;
  std::deque<Chunk> toServer, toClient;
  bool clientSpokeLast = false;
  bool ended = false;  // one side closed: pass on what is pending, then close both
  ~Link() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into a false return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const std::vector<char>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

}  // namespace

DelayingRelay::DelayingRelay(int serverPort, std::chrono::microseconds delay, std::optional<HoldBack> hold)
    : serverPort_(serverPort), delay_(delay), hold_(hold) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Fail("relay socket");
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
  sockaddr_in a = Loopback(0);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("relay bind");
  if (::listen(listener_, 8) != 0) Fail("relay listen");
  socklen_t length = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) Fail("relay pipe");
  thread_ = std::thread([this] { Run(); });
}

DelayingRelay::~DelayingRelay() {
  const char stop = 0;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void DelayingRelay::Run() {
  // A list keeps its elements in place, so the pointers in `owners` stay valid when a pass adds a
  // link.
  std::list<Link> links;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // Sleep until a socket has bytes or the next chunk is due.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<std::pair<Link*, bool>> owners;  // per further entry: its link, and whether it is the client
    Clock::time_point next = Clock::time_point::max();
    for (Link& l : links) {
      // An ended link is no longer polled: its closed socket would stay readable and make ppoll
      // return at once, over and over. Its queued chunks still set the wake-up time.
      if (!l.ended) {
        fds.push_back({l.client, POLLIN, 0});
        owners.emplace_back(&l, true);
        fds.push_back({l.server, POLLIN, 0});
        owners.emplace_back(&l, false);
      }
      if (!l.toServer.empty()) next = std::min(next, l.toServer.front().due);
      if (!l.toClient.empty()) next = std::min(next, l.toClient.front().due);
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (next != Clock::time_point::max()) {
      // An overdue chunk gives zero, since ppoll rejects a negative timeout. The timeout is in
      // nanoseconds, so a delay below a millisecond keeps its length: 1,500,000 ns becomes 0 s and
      // 1,500,000 ns.
      const auto left = std::max(Clock::duration::zero(), next - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {time_t(ns / 1000000000), long(ns % 1000000000)};
      timeout = &wait;
    }
    if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;

    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        Link& l = links.emplace_back();
        l.client = client;
        l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Loopback(serverPort_);
        // When the server cannot be reached, the link has nothing queued and is erased at the end
        // of this pass, which closes the client's socket.
        if (l.server < 0 ||
            ::connect(l.server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
          l.ended = true;
        NoDelay(l.client);
        NoDelay(l.server);
      }
    }

    const Clock::time_point now = Clock::now();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Entries 0 and 1 are the pipe and the listener, so entry 2 belongs to owners[0].
      auto [link, fromClient] = owners[i - 2];
      const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        link->ended = true;
        continue;
      }
      // A round trip ends with the first bytes of the server's answer after the client has spoken.
      if (fromClient) {
        link->clientSpokeLast = true;
      } else if (link->clientSpokeLast) {
        // Cleared so that further chunks of the same answer count nothing: client, server, server,
        // client, server makes two round trips.
        link->clientSpokeLast = false;
        ++roundTrips_;
      }
      Chunk chunk{now + delay_, std::vector<char>(buffer.begin(), buffer.begin() + n)};
      if (fromClient && hold_ && held_.load() < hold_->times && n >= 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, buffer.data(), 4);
        if (ntohl(word) == hold_->opcode) {
          chunk.due = now + hold_->delay;
          chunk.held = true;
          held_.fetch_add(1);
        }
      }
      (fromClient ? link->toServer : link->toClient).push_back(std::move(chunk));
    }

    // Read afresh, so that with a delay of zero a chunk leaves in the pass that read it.
    const Clock::time_point sendTime = Clock::now();
    for (auto it = links.begin(); it != links.end();) {
      Link& l = *it;
      for (auto [queue, fd] : {std::pair{&l.toServer, l.server}, std::pair{&l.toClient, l.client}}) {
        // Only the front is tested, which keeps the byte order: behind a chunk held for 500 ms,
        // one due after 10 ms waits as well.
        while (!queue->empty() && queue->front().due <= sendTime) {
          if (!SendAll(fd, queue->front().bytes)) l.ended = true;
          if (queue->front().held) passed_.fetch_add(1);
          queue->pop_front();
        }
      }
      if (l.ended && l.toServer.empty() && l.toClient.empty())
        it = links.erase(it);
      else
        ++it;
    }
  }
}

}  // namespace testing_support
