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
#include "classlib/WorkFolderFile.h"

namespace {

// The file opened for reading by the work folder's one open: only a regular file, never waited on (a FIFO
// would hold the open until another program opened its other end, and a device may never end or may act
// on being opened), and through no other user's link. Raises EFOpenError "Cannot open file %s", with the
// reason when a link was not followed.
work_folder::Descriptor OpenToRead(const AnsiString& fileName) {
  work_folder::Opened opened = work_folder::Open(fileName, O_RDONLY);
  if (!opened.refusal.empty())
    throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName), std::move(opened.refusal));
  if (!opened.file) throw EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName));
  return std::move(opened.file);
}

}  // namespace

AnsiString ReadWholeFile(const AnsiString& fileName) {
  const auto cannotOpen = [&] { return EFOpenError(Format(classlib_texts::kCannotOpenFile, fileName)); };
  const work_folder::Descriptor fd = OpenToRead(fileName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) throw cannotOpen();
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

void RequireReadableFile(const AnsiString& fileName) { OpenToRead(fileName); }
