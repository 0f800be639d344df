/*
 * Report turns each part into UTF-8, flattens it and joins the parts into one line, which
 * WriteText gives to the sink or, without one, to descriptor 2.
 */
#include "classlib/StandardError.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <atomic>

#include "classlib/Win1251.h"

namespace standard_error {

namespace {

// A break is only noted here and written when a later character arrives, so leading and trailing
// breaks vanish and a run of them yields one separator: "a\r\n-b" becomes "a; b".
std::string OneLine(std::string_view text) {
  std::string out;
  bool breakPending = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n') {
      breakPending = !out.empty();
      continue;
    }
    if (breakPending) {
      out += "; ";
      breakPending = false;
      if (c == '-') continue;
    }
    // Bytes from 0x80 up pass unchanged, which keeps multibyte UTF-8 characters whole.
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : ch);
  }
  return out;
}

std::atomic<Sink> sink{nullptr};

}  // namespace

void SetSink(Sink taker) noexcept { sink.store(taker); }

std::string Readable(std::string_view text) {
  return win1251::IsUtf8(text) ? std::string(text) : win1251::ToUtf8(text);
}

void Report(std::string_view text) { Report({text}); }

void Report(std::initializer_list<std::string_view> parts) {
  std::string line = Readable(program_invocation_short_name);
  for (const std::string_view part : parts) line += ": " + OneLine(Readable(part));
  line += '\n';
  WriteText(line);
}

void WriteText(std::string_view text) {
  if (const Sink taker = sink.load()) {
    taker(text);
    return;
  }
  // A write may take only part of the text, so the loop goes on from the first unwritten byte.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or full stream changes nothing for the operator
    done += std::size_t(n);
  }
}

void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only EBADF means the descriptor is closed; an open one is left alone.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, which is `fd`: the ones below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    // A failed open returns -1 and is skipped by this test too.
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void TakeQtMessages() {
  qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { Report(message.toStdString()); });
}

}  // namespace standard_error
