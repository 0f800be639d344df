#include "classlib/TextFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "classlib/ClassLibraryTexts.h"
#include "classlib/Exception.h"
#include "classlib/LargeBuffer.h"

namespace {

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Only a regular file is read: a FIFO would hold the open until another program opened its
// other end, and a device may never end or may act on being opened. `path` is looked at before it is
// opened, and what was opened (with O_NONBLOCK, so that the open itself never waits) is looked at again.
bool IsRegularFile(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

AnsiString ReadWholeFile(const AnsiString& fileName) {
  const auto cannotOpen = [&] { return EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName)); };
  if (!IsRegularFile(fileName)) throw cannotOpen();
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
    throw cannotOpen();
  AnsiString bytes;
  ReserveLarge(bytes, std::size_t(st.st_size));
  bytes.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannotOpen();
    if (n == 0) break;  // the file shrank meanwhile
    got += std::size_t(n);
  }
  bytes.resize(got);
  // Whatever the file grew by since fstat comes through a small buffer: growing the big one would copy
  // the whole file while both copies are held.
  char more[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannotOpen();
    if (n == 0) break;
    bytes.append(more, std::size_t(n));
  }
  return bytes;
}

void RequireReadableFile(const AnsiString& fileName) {
  struct stat st {};
  const Fd fd(IsRegularFile(fileName) ? ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName));
}
