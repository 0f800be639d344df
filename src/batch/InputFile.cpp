#include "batch/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "classlib/Termination.h"
#include "classlib/WorkFolderFile.h"

namespace batch {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The descriptor a name stands for, when it names one the program was started with.
std::optional<int> InheritedDescriptor(std::string_view name) {
  if (name == "-" || name == "/dev/stdin") return STDIN_FILENO;
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!name.starts_with(folder)) continue;
    const std::string_view number = name.substr(folder.size());
    int fd = -1;
    const auto [at, failure] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (failure == std::errc() && at == number.data() + number.size() && !number.empty()) return fd;
  }
  return std::nullopt;
}

bool Interrupted(std::string& error) {
  if (!TerminationRequested()) return false;
  error = "reading it was interrupted";
  return true;
}

// A descriptor of our own: read until its end, each read after poll says there is something, so that a
// termination request is seen within a quarter of a second. A named pipe opened without a writer reads
// as ended (0) until one opens it, and poll then reports nothing; a writer that has come and gone is
// POLLHUP.
bool ReadOwn(int fd, bool fifo, std::string& bytes, std::string& error, int writerWait) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(writerWait);
  bool writer = !fifo;
  char buffer[kChunk];
  for (;;) {
    pollfd polled{fd, POLLIN, 0};
    const int ready = ::poll(&polled, 1, 250);
    if (ready < 0) {
      if (errno == EINTR) {
        if (Interrupted(error)) return false;
        continue;
      }
      error = std::strerror(errno);
      return false;
    }
    if (Interrupted(error)) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, std::size_t(got));
      writer = true;
      continue;
    }
    if (got == 0) {
      if (writer || (polled.revents & POLLHUP) != 0) return true;
      if (std::chrono::steady_clock::now() >= deadline) {
        error = "a named pipe that no program has opened for writing in " + std::to_string(writerWait) + " s";
        return false;
      }
      continue;
    }
    if (errno == EAGAIN) {
      writer = true;  // open for writing, nothing written yet
      continue;
    }
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return false;
  }
}

// A descriptor shared with whoever started us: its flags are left alone (O_NONBLOCK would change the
// shell's standard input too), so the reads block, and a signal's EINTR is where a request is seen.
bool ReadInherited(int fd, std::string& bytes, std::string& error) {
  char buffer[kChunk];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, std::size_t(got));
      continue;
    }
    if (got == 0) return true;
    if (errno == EINTR || errno == EAGAIN) {
      if (Interrupted(error)) return false;
      pollfd polled{fd, POLLIN, 0};
      ::poll(&polled, 1, 250);
      continue;
    }
    error = std::strerror(errno);
    return false;
  }
}

bool ReadAll(const std::string& name, Input& input, std::string& error, int writerWait) {
  if (const std::optional<int> inherited = InheritedDescriptor(name)) {
    const work_folder::Descriptor fd(::fcntl(*inherited, F_DUPFD_CLOEXEC, 3));
    if (!fd || ::fstat(fd.get(), &input.status) != 0) {
      error = std::strerror(errno);
      return false;
    }
    const mode_t mode = input.status.st_mode;
    if (!S_ISFIFO(mode) && !S_ISSOCK(mode) && !S_ISREG(mode) && !(S_ISCHR(mode) && ::isatty(fd.get()))) {
      error = S_ISDIR(mode) ? std::strerror(EISDIR) : "not a regular file, a pipe or a terminal";
      return false;
    }
    return ReadInherited(fd.get(), input.bytes, error);
  }
  work_folder::Opened opened = work_folder::Open(name, O_RDONLY);
  if (!opened.file && opened.error == ENXIO && opened.folder) {
    // Not a regular file: a named pipe is read too, opened without waiting for its writer.
    work_folder::Descriptor fifo(
        ::openat(opened.folder.get(), opened.last.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fifo && ::fstat(fifo.get(), &input.status) == 0 && S_ISFIFO(input.status.st_mode))
      return ReadOwn(fifo.get(), true, input.bytes, error, writerWait);
    error = "not a regular file or a pipe";
    return false;
  }
  if (!opened.file) {
    error = !opened.refusal.empty() ? opened.refusal : std::strerror(opened.error);
    return false;
  }
  if (::fstat(opened.file.get(), &input.status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return ReadOwn(opened.file.get(), false, input.bytes, error, writerWait);
}

}  // namespace

bool ReadInput(const std::string& name, Input& input, std::string& error, int writerWait) {
  try {
    return ReadAll(name, input, error, writerWait);
  } catch (const std::bad_alloc&) {
    input.bytes = {};
    error = "too large for memory";
    return false;
  }
}

bool ReadAndParse(const std::string& file, std::string_view what,
                  const std::function<bool(const Input&, std::string&)>& parse, std::string& error) {
  Input input;
  std::string reason;
  if (!ReadInput(file, input, reason)) {
    error = file + ": the " + std::string(what) + " cannot be read: " + reason;
    return false;
  }
  if (!parse(input, reason)) {
    error = file + ": " + reason;
    return false;
  }
  return true;
}

std::string_view NextLine(std::string_view& bytes) {
  const std::size_t end = bytes.find('\n');
  std::string_view line = bytes.substr(0, end);
  bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace batch
