// A TCP relay on 127.0.0.1 in front of a server on this machine that cuts the link between a line's
// commit and its answer: after the client has sent a request holding the text `line` (the line's own
// execute), its next request that begins with op_commit is passed on, and when the server's answer
// comes back the relay closes both ends without passing it on. The client thus never learns that the
// server committed. Once only; every other byte passes at once. The server must run with
// WireCrypt = Disabled, or after the login the relay sees only encrypted bytes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class LedgerCutRelay {
 public:
  static constexpr std::uint32_t kOpCommit = 30;  // remote/protocol.h

  LedgerCutRelay(int serverPort, std::string line) : serverPort_(serverPort), line_(std::move(line)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("relay: ") + std::strerror(errno));
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LedgerCutRelay() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  LedgerCutRelay(const LedgerCutRelay&) = delete;
  LedgerCutRelay& operator=(const LedgerCutRelay&) = delete;

  int port() const { return port_; }
  // The link was cut after the server answered the commit.
  bool Cut() const { return cut_.load(); }

 private:
  struct Link {
    int client = -1, server = -1;
    ~Link() {
      if (client >= 0) ::close(client);
      if (server >= 0) ::close(server);
    }
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static bool SendAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= std::size_t(n);
    }
    return true;
  }

  void Run() {
    std::list<Link> links;
    std::vector<char> buffer(1 << 16);
    enum class Stage { Counting, CommitNext, AnswerNext, Done } stage = Stage::Counting;  // of the one cut
    Link* watched = nullptr;
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      std::vector<std::pair<Link*, bool>> owners;  // true: the client's side
      for (Link& link : links) {
        fds.push_back({link.client, POLLIN, 0});
        owners.emplace_back(&link, true);
        fds.push_back({link.server, POLLIN, 0});
        owners.emplace_back(&link, false);
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          Link& link = links.emplace_back();
          link.client = client;
          link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const sockaddr_in to = Loopback(serverPort_);
          if (link.server < 0 ||
              ::connect(link.server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            links.pop_back();
            continue;
          }
          const int on = 1;
          ::setsockopt(link.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          ::setsockopt(link.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
      }
      std::vector<Link*> ended;
      for (std::size_t i = 0; i < owners.size(); ++i) {
        auto [link, fromClient] = owners[i];
        if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fromClient ? link->client : link->server, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          ended.push_back(link);
          continue;
        }
        const std::string_view chunk(buffer.data(), std::size_t(n));
        if (fromClient && stage == Stage::Counting && chunk.find(line_) != std::string_view::npos) {
          stage = Stage::CommitNext;
          watched = link;
        } else if (fromClient && stage == Stage::CommitNext && link == watched && n >= 4) {
          std::uint32_t word = 0;
          std::memcpy(&word, buffer.data(), 4);
          if (ntohl(word) == kOpCommit) stage = Stage::AnswerNext;
        } else if (!fromClient && stage == Stage::AnswerNext && link == watched) {
          stage = Stage::Done;
          cut_.store(true);
          ended.push_back(link);
          continue;
        }
        if (!SendAll(fromClient ? link->server : link->client, buffer.data(), std::size_t(n)))
          ended.push_back(link);
      }
      links.remove_if([&](const Link& link) {
        for (const Link* e : ended)
          if (e == &link) return true;
        return false;
      });
    }
  }

  int serverPort_;
  std::string line_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

}  // namespace testing_support
