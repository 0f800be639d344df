// Another process that holds an advisory lock on a file for as long as the object lives, the way a
// second program (or a second copy of this one) would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testing_support {

class LockHolder {
 public:
  enum class Kind { Shared, Exclusive };

  LockHolder(const std::string& path, Kind kind) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
      const bool locked = fd >= 0 && ::flock(fd, kind == Kind::Shared ? LOCK_SH : LOCK_EX) == 0;
      const char answer = locked ? 'y' : 'n';
      [[maybe_unused]] auto w = ::write(ready[1], &answer, 1);
      char byte;
      [[maybe_unused]] auto r = ::read(release_[0], &byte, 1);  // returns when the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char answer = 'n';
    const auto got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    if (got != 1 || answer != 'y') {
      Release();
      throw std::runtime_error("the lock holder could not lock " + path);
    }
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  void Release() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

}  // namespace testing_support
