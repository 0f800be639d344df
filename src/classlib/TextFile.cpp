#include "classlib/TextFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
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

}  // namespace

AnsiString ReadWholeFile(const AnsiString& fileName) {
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName));
  AnsiString bytes;
  ReserveLarge(bytes, std::size_t(st.st_size));
  bytes.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName));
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
    if (n < 0) throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName));
    if (n == 0) break;
    bytes.append(more, std::size_t(n));
  }
  return bytes;
}

void ReplaceFile(const AnsiString& fileName, std::string_view bytes) {
  const AnsiString cannotCreate = Format(classlib_texts::kCannotCreateFile, fileName);

  // A name that is a symbolic link is saved through it: the file it leads to is replaced, in that file's
  // own folder, and the link stays as it is. A link that leads nowhere is refused like a read-only file:
  // creating its target would put the log where nobody looks for it.
  AnsiString target = fileName;
  struct stat entry {};
  if (::lstat(fileName.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(fileName.c_str(), resolved)) throw EFCreateError(cannotCreate);
    target = resolved;
  }

  // The existing file must be writable by us and by nobody else locked; we keep it locked until the new
  // text has replaced it. A file with no write permission bits is read-only even for root, who would
  // otherwise be let through by open().
  std::optional<struct stat> existing;
  Fd old(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (old) {
    struct stat st {};
    if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
      throw EFCreateError(cannotCreate);
    existing = st;
  } else if (errno != ENOENT) {
    throw EFCreateError(cannotCreate);
  }

  // The folder must take the temporary file and the rename; one without write permission bits cannot be
  // written even by root, as with the file.
  const AnsiString folder = FolderOf(target);
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0 || (folderStat.st_mode & 0222) == 0)
    throw EFCreateError(cannotCreate);

  const auto slash = target.rfind('/');
  const AnsiString stem = folder + "/." + target.substr(slash == AnsiString::npos ? 0 : slash + 1) + ".";
  AnsiString temp;
  // Created with mode 0666, so the kernel gives a new file the process's umask (or the folder's default
  // ACL) without the umask being set and set back: it belongs to every thread, Firebird's and Qt's among
  // them. An existing file's mode, owner and group are then copied onto it.
  Fd tmp = CreateUnique(stem, temp);
  if (!tmp) throw EFCreateError(cannotCreate);
  if (existing) {
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where the process
    // may not give the file away, it may still give it the group.
    if (::fchown(tmp.get(), existing->st_uid, existing->st_gid) != 0 &&
        ::fchown(tmp.get(), uid_t(-1), existing->st_gid) != 0) {
      // Neither: the file is ours, in our group, as a new one would be.
    }
  }
  const bool written = (!existing || ::fchmod(tmp.get(), existing->st_mode & 07777) == 0) &&
                       WriteAll(tmp.get(), bytes) && ::fsync(tmp.get()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    throw EWriteError(AnsiString(classlib_texts::kStreamWriteError));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw EFCreateError(cannotCreate);
  }
  // The rename itself must reach the disk too, or a crash could bring back the old file.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}
