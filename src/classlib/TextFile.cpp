#include "classlib/TextFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/Exception.h"

namespace {

constexpr std::string_view kCannotOpen = "Cannot open file %s";
constexpr std::string_view kCannotCreate = "Cannot create file %s";
constexpr std::string_view kWriteError = "Stream write error";

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

AnsiString FolderOf(const AnsiString& fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == AnsiString::npos) return ".";
  return slash == 0 ? AnsiString("/") : fileName.substr(0, slash);
}

}  // namespace

AnsiString ReadWholeFile(const AnsiString& fileName) {
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EFOpenError(Format(kCannotOpen, fileName));
  AnsiString bytes(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError(Format(kCannotOpen, fileName));
    if (n == 0) break;  // the file shrank meanwhile
    got += std::size_t(n);
  }
  bytes.resize(got);
  // Whatever the file grew by since fstat (or all of it, for a file without a size) comes through a small
  // buffer: growing the big one would copy the whole file while both copies are held.
  char more[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError(Format(kCannotOpen, fileName));
    if (n == 0) break;
    bytes.append(more, std::size_t(n));
  }
  return bytes;
}

void ReplaceFile(const AnsiString& fileName, std::string_view bytes) {
  const AnsiString cannotCreate = Format(kCannotCreate, fileName);
  mode_t mode = 0666 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }();

  // The existing file must be writable by us and by nobody else locked; we keep it locked until the new
  // text has replaced it. A file with no write permission bits is read-only even for root, who would
  // otherwise be let through by open().
  Fd old(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (old) {
    struct stat st {};
    if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
      throw EFCreateError(cannotCreate);
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw EFCreateError(cannotCreate);
  }

  const AnsiString folder = FolderOf(fileName);
  const auto slash = fileName.rfind('/');
  AnsiString temp = folder + "/." + fileName.substr(slash == AnsiString::npos ? 0 : slash + 1) + ".XXXXXX";
  Fd tmp(::mkostemp(temp.data(), O_CLOEXEC));
  if (!tmp) throw EFCreateError(cannotCreate);
  const bool written = ::fchmod(tmp.get(), mode) == 0 && WriteAll(tmp.get(), bytes) && ::fsync(tmp.get()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    throw EWriteError(AnsiString(kWriteError));
  }
  if (::rename(temp.c_str(), fileName.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw EFCreateError(cannotCreate);
  }
  // The rename itself must reach the disk too, or a crash could bring back the old file.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}
