#include "classlib/TextFile.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "classlib/ClassLibraryTexts.h"
#include "classlib/Exception.h"
#include "classlib/LargeBuffer.h"
#include "classlib/WorkFolderFile.h"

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

// A new file "<stem>XXXXXX" that did not exist before, opened for writing; its name goes to `name`.
Fd CreateUnique(const AnsiString& stem, AnsiString& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return Fd(-1);
    name = stem;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return Fd(fd);
  }
  return Fd(-1);
}

AnsiString FolderOf(const AnsiString& fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == AnsiString::npos) return ".";
  return slash == 0 ? AnsiString("/") : fileName.substr(0, slash);
}

bool PreadAll(int fd, char* into, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= std::size_t(n);
    at += n;
  }
  return true;
}

bool PwriteAll(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
    at += n;
  }
  return true;
}

// Whether the file's `size` bytes are exactly the first bytes of `text`. Read a block at a time, so a
// log of hundreds of megabytes is compared without a second copy of it in memory.
bool HoldsPrefixOf(int fd, off_t size, std::string_view text) {
  if (std::uintmax_t(size) > text.size()) return false;
  constexpr std::size_t kBlock = std::size_t(1) << 20;
  const auto block = std::make_unique<char[]>(kBlock);
  for (off_t at = 0; at < size;) {
    const std::size_t n = std::size_t(std::min<off_t>(size - at, off_t(kBlock)));
    if (!PreadAll(fd, block.get(), n, at) || std::memcmp(block.get(), text.data() + at, n) != 0) return false;
    at += off_t(n);
  }
  return true;
}

// Cuts the file back to `size` bytes, after a write that failed past its old end.
void CutBack(int fd, off_t size) {
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

// Reserves the disk blocks for the file to be `length` bytes long without changing its size or contents,
// so that a full disk is met here and not half-way through overwriting it. False only when the disk (or
// the quota) has no room; a file system that cannot reserve passes, and the writers below still never
// touch an old byte before the new end is written.
bool Reserve(int fd, std::size_t length, off_t size) {
  if (length == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) == 0) return true;
  if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) return true;
  // A failed reservation may keep the blocks it got beyond the end; cutting the file to its own length
  // gives them back to a disk that is full already.
  CutBack(fd, size);
  return false;
}

[[noreturn]] void ThrowWriteError() { throw EWriteError(AnsiString(classlib_texts::kStreamWriteError)); }

// The file holds the first `size` bytes of `text`: the rest goes after them and the old bytes are never
// touched, so the file keeps its owner, mode and every link to it. A failed write or flush cuts the file
// back to its old length.
void AppendRest(int fd, off_t size, std::string_view text) {
  if (!Reserve(fd, text.size(), size)) ThrowWriteError();
  if (!PwriteAll(fd, text.substr(std::size_t(size)), size) || ::fsync(fd) != 0) {
    CutBack(fd, size);
    ThrowWriteError();
  }
}

// Writes `text` over the file in place, for a file whose folder takes no new file. The part beyond the
// old end is written first: when the disk fills there the file is cut back and no old byte has changed.
void RewriteInPlace(int fd, off_t size, std::string_view text) {
  if (!Reserve(fd, text.size(), size)) ThrowWriteError();
  const std::size_t old = std::size_t(size);
  if (text.size() > old && !PwriteAll(fd, text.substr(old), size)) {
    CutBack(fd, size);
    ThrowWriteError();
  }
  if (!PwriteAll(fd, text.substr(0, std::min(old, text.size())), 0) ||
      (text.size() < old && ::ftruncate(fd, off_t(text.size())) != 0) || ::fsync(fd) != 0)
    ThrowWriteError();
}

// Whether a new file may be made in `folder` and renamed over another there. One without write
// permission bits counts as closed even for root, whom access() lets through everywhere: the folder's own
// permission decides, as the file's does.
bool FolderTakesNewFiles(const AnsiString& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0222) != 0 &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Puts `bytes` in place of `target` through a temporary file beside it, flushed to disk and renamed over
// it; `existing` is the old file's status, whose mode, owner and group the new one gets. False when the
// temporary file cannot be made, or when the folder does not let us rename over a file of another owner
// (a shared folder with the sticky bit, as /tmp has); raises when writing or renaming fails otherwise,
// and the old file then stays.
bool ReplaceAtomically(const AnsiString& target, const AnsiString& folder,
                       const std::optional<struct stat>& existing, std::string_view bytes,
                       const AnsiString& cannotCreate) {
  const auto slash = target.rfind('/');
  const AnsiString stem = folder + "/." + target.substr(slash == AnsiString::npos ? 0 : slash + 1) + ".";
  AnsiString temp;
  // Created with mode 0666, so the kernel gives a new file the process's umask (or the folder's default
  // ACL) without the umask being set and set back: it belongs to every thread, Firebird's and Qt's among
  // them. An existing file's mode, owner and group are then copied onto it.
  Fd tmp = CreateUnique(stem, temp);
  if (!tmp) return false;
  if (existing) {
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where the process
    // may not give the file away, it may still give it the group.
    if (::fchown(tmp.get(), existing->st_uid, existing->st_gid) != 0 &&
        ::fchown(tmp.get(), uid_t(-1), existing->st_gid) != 0) {
      // Neither: the file is ours, in our group, as a new one would be.
    }
  }
  const bool written = (!existing || ::fchmod(tmp.get(), existing->st_mode & 07777) == 0) &&
                       PwriteAll(tmp.get(), bytes, 0) && ::fsync(tmp.get()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    ThrowWriteError();
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    if (existing && (error == EPERM || error == EACCES)) return false;
    throw EFCreateError(cannotCreate);
  }
  // The rename itself must reach the disk too, or a crash could bring back the old file.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return true;
}

}  // namespace

AnsiString ReadWholeFile(const AnsiString& fileName) {
  const auto cannotOpen = [&] { return EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName)); };
  work_folder::Opened opened = work_folder::Open(fileName, O_RDONLY);
  if (!opened.refusal.empty())
    throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName), std::move(opened.refusal));
  const work_folder::Descriptor& fd = opened.file;
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) throw cannotOpen();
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

void ReplaceFile(const AnsiString& fileName, std::string_view bytes) {
  const AnsiString cannotCreate = Format(classlib_texts::kCannotCreateFile, fileName);

  // A name that is a symbolic link is saved through it: the file it leads to is written, in that file's
  // own folder, and the link stays as it is. A link that leads nowhere is refused like a read-only file:
  // creating its target would put the log where nobody looks for it.
  AnsiString target = fileName;
  struct stat entry {};
  if (::lstat(fileName.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(fileName.c_str(), resolved)) throw EFCreateError(cannotCreate);
    target = resolved;
  }

  // The existing file must be a regular file, writable by us and by nobody else locked; we keep it locked
  // until the save is done. A file with no write permission bits is read-only even for root, who would
  // otherwise be let through by open(). It is opened for reading too where we may, to compare it with
  // the new text.
  std::optional<struct stat> existing;
  Fd old(-1);
  bool readable = false;
  if (::lstat(target.c_str(), &entry) == 0) {
    if (!S_ISREG(entry.st_mode)) throw EFCreateError(cannotCreate);
    constexpr int kFlags = O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    old = Fd(::open(target.c_str(), O_RDWR | kFlags));
    readable = bool(old);
    if (!old && errno == EACCES) old = Fd(::open(target.c_str(), O_WRONLY | kFlags));
    struct stat st {};
    if (!old || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
      throw EFCreateError(cannotCreate);
    existing = st;
  } else if (errno != ENOENT) {
    throw EFCreateError(cannotCreate);
  }

  // The usual case: the file still holds what was loaded, which begins the new text.
  if (existing && readable && HoldsPrefixOf(old.get(), existing->st_size, bytes))
    return AppendRest(old.get(), existing->st_size, bytes);

  const AnsiString folder = FolderOf(target);
  if (FolderTakesNewFiles(folder) && ReplaceAtomically(target, folder, existing, bytes, cannotCreate)) return;
  // A file that may be written in a folder that takes no new file (a shared folder of mode 0555), or
  // whose folder will not let it be replaced (another owner's file in a sticky folder).
  if (!existing) throw EFCreateError(cannotCreate);
  RewriteInPlace(old.get(), existing->st_size, bytes);
}
