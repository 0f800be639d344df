/*
 * One background thread copies bytes between each client and its own connection to the server, and
 * keeps back a client chunk whose first word is the chosen code. The constructor has the listening
 * socket, its port and the wake pipe ready before it starts the thread, so clients can connect as
 * soon as the object exists. The links belong to Run alone and need no lock; other threads read
 * just the two atomic counters. The destructor wakes the thread, joins it, and then closes the
 * descriptors that the thread was polling.
 */
#include "OpcodeRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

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

// One relayed connection. Only the client's side is ever held back, one chunk at a time: the client
// waits for the answer to what is held, so nothing queues behind it.
struct Link {
  int client = -1;
  int server = -1;
  std::vector<char> held;
  std::optional<Clock::time_point> due;
  ~Link() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

// Repeats after a partial send or an interruption. MSG_NOSIGNAL makes a vanished peer return false
// here, where SIGPIPE would end the whole test process.
bool SendAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace

OpcodeRelay::OpcodeRelay(int serverPort, std::uint32_t opcode, std::chrono::milliseconds delay, int times)
    : serverPort_(serverPort), opcode_(opcode), delay_(delay), times_(times) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Fail("socket");
  // Port 0 lets the kernel pick a free port; getsockname reads back which one it gave.
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    Fail("listen");
  port_ = ntohs(a.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) Fail("pipe");
  thread_ = std::thread([this] { Run(); });
}

OpcodeRelay::~OpcodeRelay() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void OpcodeRelay::Run() {
  // A list keeps its elements in place, so the pointers in `owners` and `ended` survive a new
  // link. Links are built inside it and never copied, since a copy's destructor would close the
  // same sockets.
  std::list<Link> links;
  char buffer[65536];
  for (;;) {
    // The first two entries are fixed, so owners[i] describes fds[i + 2]; every later push must go
    // to both vectors.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<std::pair<Link*, bool>> owners;  // the link of each further entry; true: its client
    int timeout = -1;
    const Clock::time_point now = Clock::now();
    for (Link& link : links) {
      if (link.due) {
        // Rounded up: 0.4 ms left gives a timeout of 1, not a spin on 0. An overdue link gives 0,
        // and -1 waits without limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*link.due - now).count();
        timeout =
            timeout < 0 ? int(std::max<long>(left, 0)) : std::min(timeout, int(std::max<long>(left, 0)));
      } else {
        fds.push_back({link.client, POLLIN, 0});
        owners.emplace_back(&link, true);
      }
      fds.push_back({link.server, POLLIN, 0});
      owners.emplace_back(&link, false);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // The new link has no entry in this round's `fds`; its bytes are first read in the next
        // round.
        Link& link = links.emplace_back();
        link.client = client;
        link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback(serverPort_);
        if (link.server < 0 ||
            ::connect(link.server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
          links.pop_back();
        } else {
          const int on = 1;
          ::setsockopt(link.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          ::setsockopt(link.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
      }
    }
    // Links are only noted here and removed at the end of the round, because `owners` may name the
    // same link again for its other side.
    std::vector<Link*> ended;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      auto [link, fromClient] = owners[i];
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fromClient ? link->client : link->server, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended.push_back(link);
        continue;
      }
      // Bytes 00 00 00 15 give 21, which is kOpDetach. A chunk under four bytes compares as 0, and
      // a code further inside a chunk is not seen.
      std::uint32_t word = 0;
      if (n >= 4) {
        std::memcpy(&word, buffer, 4);
        word = ntohl(word);
      }
      if (fromClient && word == opcode_ && held_.load() < times_) {
        link->held.assign(buffer, buffer + n);
        link->due = Clock::now() + delay_;
        held_.fetch_add(1);
        continue;
      }
      if (!SendAll(fromClient ? link->server : link->client, buffer, std::size_t(n))) ended.push_back(link);
    }
    for (Link& link : links) {
      if (!link.due || Clock::now() < *link.due) continue;
      // With `due` empty, the next round polls this client again.
      link.due.reset();
      passed_.fetch_add(1);
      if (!SendAll(link.server, link.held.data(), link.held.size())) ended.push_back(&link);
    }
    links.remove_if([&](const Link& link) {
      for (const Link* e : ended)
        if (e == &link) return true;
      return false;
    });
  }
}

}  // namespace testing_support
