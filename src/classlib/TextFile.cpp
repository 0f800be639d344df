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

// A new file "<stem>XXXXXX" in `folder` that did not exist before, opened for writing; its name goes to
// `name`.
Fd CreateUnique(int folder, const std::string& stem, std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return Fd(-1);
    name = stem;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return Fd(fd);
  }
  return Fd(-1);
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
bool FolderTakesNewFiles(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && (st.st_mode & 0222) != 0 &&
         ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// Puts `bytes` in place of the file `last` of `folder` through a temporary file beside it, flushed to disk
// and renamed over it; `existing` is the old file's status, whose mode, owner and group the new one gets.
// Every step names the file relative to the folder's descriptor, so the folder reached by the open is the
// one written. False when the temporary file cannot be made, or when the folder does not let us rename
// over a file of another owner (a shared folder with the sticky bit, as /tmp has); raises when writing or
// renaming fails otherwise, and the old file then stays.
bool ReplaceAtomically(int folder, const std::string& last, const std::optional<struct stat>& existing,
                       std::string_view bytes, const AnsiString& cannotCreate) {
  std::string temp;
  // Created with mode 0666, so the kernel gives a new file the process's umask (or the folder's default
  // ACL) without the umask being set and set back: it belongs to every thread, Firebird's and Qt's among
  // them. An existing file's mode, owner and group are then copied onto it.
  Fd tmp = CreateUnique(folder, "." + last + ".", temp);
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
    ::unlinkat(folder, temp.c_str(), 0);
    ThrowWriteError();
  }
  if (::renameat(folder, temp.c_str(), folder, last.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    if (existing && (error == EPERM || error == EACCES)) return false;
    throw EFCreateError(cannotCreate);
  }
  // The rename itself must reach the disk too, or a crash could bring back the old file.
  Fd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

  // The existing file must be a regular file, writable by us and by nobody else locked; we keep it locked
  // until the save is done. A file with no write permission bits is read-only even for root, who would
  // otherwise be let through by open(). It is opened for reading too where we may, to compare it with
  // the new text. A name that is a symbolic link of ours (or root's) is saved through it: the file it
  // leads to is written, in its own folder, and the link stays; another user's link is never followed.
  work_folder::Opened opened = work_folder::Open(fileName, O_RDWR);
  const bool readable = bool(opened.file);
  if (!opened.file && opened.error == EACCES) opened = work_folder::Open(fileName, O_WRONLY);
  if (!opened.refusal.empty()) throw EFCreateError(cannotCreate, std::move(opened.refusal));
  std::optional<struct stat> existing;
  if (opened.file) {
    struct stat st {};
    if (::fstat(opened.file.get(), &st) != 0 || (st.st_mode & 0222) == 0 ||
        ::flock(opened.file.get(), LOCK_EX | LOCK_NB) != 0)
      throw EFCreateError(cannotCreate);
    existing = st;
  } else if (opened.error != ENOENT || !opened.folder || opened.followedLink) {
    // A link that leads nowhere is refused like a read-only file: creating its target would put the log
    // where nobody looks for it.
    throw EFCreateError(cannotCreate);
  }
  const int old = opened.file.get();

  // The usual case: the file still holds what was loaded, which begins the new text.
  if (existing && readable && HoldsPrefixOf(old, existing->st_size, bytes))
    return AppendRest(old, existing->st_size, bytes);

  if (FolderTakesNewFiles(opened.folder.get()) &&
      ReplaceAtomically(opened.folder.get(), opened.last, existing, bytes, cannotCreate))
    return;
  // A file that may be written in a folder that takes no new file (a shared folder of mode 0555), or
  // whose folder will not let it be replaced (another owner's file in a sticky folder).
  if (!existing) throw EFCreateError(cannotCreate);
  RewriteInPlace(old, existing->st_size, bytes);
}
