#include "classlib/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "classlib/ClassLibraryTexts.h"
#include "classlib/Exception.h"
#include "classlib/WorkFolderFile.h"

namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;

// A folder without write permission bits takes no new file even from root, whom the kernel lets
// through everywhere: the folder's own permission decides, as a file's does.
bool FolderTakesNewFiles(int folder) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && (st.st_mode & 0222) != 0 &&
         ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// The file opened for appending by the work folder's one open, and made again, in the folder that open
// reached, when it has been removed. A name that is no regular file is not even opened: a device may act
// on being opened. Another user's symbolic link is not followed (`refusal` then says so); a link that
// leads nowhere is not followed into a new file, which would put the log where nobody looks for it; nor
// is a file made in a folder whose permission bits take none.
work_folder::Descriptor OpenForAppend(const AnsiString& fileName, std::string& refusal) {
  work_folder::Opened opened = work_folder::Open(fileName, kAppendFlags);
  if (opened.file || !opened.refusal.empty() || opened.error != ENOENT || !opened.folder ||
      opened.followedLink || !FolderTakesNewFiles(opened.folder.get())) {
    refusal = std::move(opened.refusal);
    return std::move(opened.file);
  }
  work_folder::Descriptor created(
      ::openat(opened.folder.get(), opened.last.c_str(), kAppendFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (created || errno != EEXIST) return created;
  // Made by another writer meanwhile, or something else put there: looked at again as any name is.
  opened = work_folder::Open(fileName, kAppendFlags);
  refusal = std::move(opened.refusal);
  return std::move(opened.file);
}

bool LockWithin(int fd, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(5)));
  }
}

// Whether the file's last byte (of `size`) is a CR or LF. Read through a descriptor of its own on the
// same open file, since the appending one may not read; a file we may not read counts as ending in a
// break, as our own last entry left it.
bool EndsInLineBreak(int fd, off_t size) {
  if (size == 0) return true;
  const work_folder::Descriptor reader(
      ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  char last = '\n';
  if (!reader || ::pread(reader.get(), &last, 1, size - 1) != 1) return true;
  return last == '\n' || last == '\r';
}

void CutBack(int fd, off_t size) {
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

}  // namespace

AppendOutcome AppendToLog(const AnsiString& fileName, std::string_view bytes,
                          std::chrono::milliseconds lockWait, std::string* refusal) {
  std::string notFollowed;
  const work_folder::Descriptor fd = OpenForAppend(fileName, notFollowed);
  if (refusal) *refusal = std::move(notFollowed);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
      !LockWithin(fd.get(), lockWait))
    return AppendOutcome::Refused;
  // The length under the lock: what another writer appended before it is kept, and is what a failed
  // write is cut back to.
  if (::fstat(fd.get(), &st) != 0) return AppendOutcome::Failed;
  std::string text;
  if (!EndsInLineBreak(fd.get(), st.st_size)) text = "\r\n";
  text += bytes;
  ssize_t n;
  do {
    n = ::write(fd.get(), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  if (n != ssize_t(text.size()) || ::fdatasync(fd.get()) != 0) {
    // Only bytes of ours are taken back: a write that wrote nothing leaves the file alone.
    if (n > 0) CutBack(fd.get(), st.st_size);
    return AppendOutcome::Failed;
  }
  return AppendOutcome::Written;
}

TJournal::TJournal(AnsiString fileName, std::chrono::milliseconds lockWait)
    : fileName_(std::move(fileName)), lockWait_(lockWait) {}

void TJournal::Add(std::string_view entry) {
  entries_.Add(entry);
  pending_.emplace_back(entry);
  if (!held_) WritePending();
}

AppendOutcome TJournal::WritePending() {
  if (pending_.empty()) return AppendOutcome::Written;
  std::string bytes;
  for (const AnsiString& entry : pending_) bytes += entry + "\r\n";
  const AppendOutcome outcome = AppendToLog(fileName_, bytes, lockWait_, &refusal_);
  if (outcome == AppendOutcome::Written) pending_.clear();
  return outcome;
}

void TJournal::Flush() {
  switch (WritePending()) {
    case AppendOutcome::Written:
      return;
    case AppendOutcome::Refused:
      throw EFCreateError(Format(classlib_texts::kCannotCreateFile, fileName_), refusal_);
    case AppendOutcome::Failed:
      throw EWriteError(AnsiString(classlib_texts::kStreamWriteError));
  }
}
