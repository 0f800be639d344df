/*
 * Reports a run as JSON or plain lines on standard output, with live progress rows and a closing
 * table on standard error. Job threads, diagnostics and the drawing thread share the running list
 * and the count of drawn rows under mutex_; Clear, Draw and Write expect it to be held already.
 * Text that appears during the run goes between a Clear and a Draw, so it never lands among the
 * rows. A Progress handed to Started is only borrowed and must live until Ended or Finish takes it
 * off the list.
 */
#include "batch/Report.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/LedgerStep.h"
#include "classlib/StandardError.h"
#include "classlib/Termination.h"

namespace batch {

namespace {

void Escape(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, a byte such as 0xD0 is negative and would pass for a control character
    // in the test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", byte);
          out += code;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Governs the JSON line alone; the plain line and the table print a reason whenever there is one.
bool HasReason(const Record& record) {
  return record.result == "failed" || record.result == "unreachable" || record.result == "needs-attention" ||
         record.result == "busy";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The engine's message as one readable line.
std::string ReasonText(const AnsiString& reason) {
  // Each run of line breaks, with the "-" that starts the engine's continuation lines, becomes "; ".
  const std::string text = standard_error::Readable(reason);
  // Example: "a\r\n-b\n" becomes "a; b". The first run of breaks and its dash turn into one
  // separator, and the last break adds nothing because no text follows it.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\r' && text[i] != '\n') {
      out += text[i++];
      continue;
    }
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size()) out += "; ";
  }
  return out;
}

}  // namespace

std::string JsonLine(const Record& record) {
  std::string out = "{\"database\":";
  // Valid UTF-8 whatever the name's bytes: those that are not UTF-8 read as Windows-1251.
  Escape(out, standard_error::Readable(record.database));
  out += ",\"result\":";
  Escape(out, record.result);
  out += ",\"statements\":" + std::to_string(record.statements);
  out += ",\"lines\":" + std::to_string(record.lines);
  // Zero means not set for both `from` and `line`, and the key is then left out.
  if (record.from > 0) out += ",\"from\":" + std::to_string(record.from);
  if (record.line > 0) out += ",\"line\":" + std::to_string(record.line);
  if (HasReason(record)) {
    if (record.line > 0) {
      out += ",\"statement\":";
      Escape(out, win1251::ToUtf8(record.statement));
    }
    out += ",\"reason\":";
    Escape(out, standard_error::Readable(record.reason));
  }
  out += ",\"seconds\":" + Seconds(record.seconds) + "}";
  return out;
}

namespace {

// The sink is a plain function without an object, so Sink finds the reporter here. Atomic because
// diagnostics may come from several threads.
std::atomic<Reporter*> current{nullptr};

// The characters of UTF-8 text, for columns: each takes one on the terminal.
std::size_t Columns(std::string_view utf8) {
  std::size_t count = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted: three Cyrillic letters take 6
  // bytes and count as 3.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The first `columns` characters of UTF-8 text.
std::string Cut(std::string_view utf8, std::size_t columns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // The count rises only at a character's first byte, so the cut never splits one. Three
    // Cyrillic letters cut to 2 columns: the bytes at 0 and 2 raise the count to 2, and at byte 4
    // the first four bytes are returned.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count++ == columns)
      return std::string(utf8.substr(0, i));
  }
  return std::string(utf8);
}

std::string Pad(const std::string& text, std::size_t columns) {
  const std::size_t have = Columns(text);
  // Text already wider is kept whole; without the comparison the unsigned difference would wrap.
  return text + std::string(have < columns ? columns - have : 0, ' ');
}

// The width of the terminal on standard error; 80 when it does not say.
std::size_t TerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ViewWanted() {
  const char* term = std::getenv("TERM");
  // A dumb terminal does not follow the cursor sequences that Clear sends. An unset TERM does not
  // prevent the view.
  return ::isatty(STDERR_FILENO) == 1 && !(term && std::string_view(term) == "dumb");
}

}  // namespace

// plain_ is computed from view_, so view_ must be declared before it in the class. With both
// streams on a terminal no plain lines are printed, since the closing table shows the same
// results; with standard output redirected, the lines go there while the rows stay on the
// terminal.
Reporter::Reporter(bool json)
    : json_(json), view_(ViewWanted()), plain_(!json && !(view_ && ::isatty(STDOUT_FILENO) == 1)) {
  current.store(this);
  standard_error::SetSink(&Reporter::Sink);
  if (!view_) return;
  drawer_ = std::thread([this] {
    // The wait gives up the mutex between redraws and holds it again during Draw.
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) Draw();
  });
}

Reporter::~Reporter() {
  if (drawer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      // Set under the mutex so the drawing thread cannot miss it between its test and its wait.
      // The lock ends before join, because that thread needs the mutex to leave its wait.
      stopping_ = true;
    }
    stop_.notify_all();
    drawer_.join();
  }
  standard_error::SetSink(nullptr);
  current.store(nullptr);
}

void Reporter::Sink(std::string_view line) {
  if (Reporter* reporter = current.load()) reporter->Diagnostic(line);
}

void Reporter::Diagnostic(std::string_view line) {
  const std::lock_guard lock(mutex_);
  Clear();
  Write(err_, line);
  Draw();
}

void Reporter::Write(Stream& stream, std::string_view text) {
  // After one failure the stream stays silent for the rest of the run.
  if (stream.broken) return;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(stream.fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    // An interrupted write is repeated, and a partial one continues from `done`.
    if (n < 0 && errno == EINTR) continue;
    stream.broken = true;
    if (n < 0 && errno == EPIPE) {
      // The reader is gone: the run ends as SIGPIPE would end it, but with its records written.
      RequestTermination(SIGPIPE);
    } else if (&stream == &out_ && outputError_.empty()) {
      // Keeps the first failure of standard output only. A closed pipe leaves it empty, as the
      // termination request already tells of that.
      outputError_ = std::string("standard output: ") + (n < 0 ? std::strerror(errno) : "nothing written");
    }
    return;
  }
}

std::string Reporter::OutputError() const {
  const std::lock_guard lock(mutex_);
  return outputError_;
}

void Reporter::Started(Progress* progress) {
  const std::lock_guard lock(mutex_);
  running_.push_back(progress);
}

void Reporter::Clear() {
  // Each row ends in a line break, so the cursor stands just below the last one and drawn_ lines
  // up is the first. Zero must not be sent: terminals commonly take it as 1 and would erase a line
  // that is not ours.
  if (drawn_ == 0) return;
  // Up to the first live line, then clear to the end of the screen.
  Write(err_, "\x1b[" + std::to_string(drawn_) + "F\x1b[J");
  drawn_ = 0;
}

void Reporter::Draw() {
  if (!view_) return;
  Clear();
  if (running_.empty()) return;
  // One row each, never wrapped: a wrapped line would leave a row behind that Clear does not reach.
  const std::size_t width = TerminalWidth() - 1;
  std::string text;
  const auto now = std::chrono::steady_clock::now();
  for (const Progress* progress : running_) {
    constexpr int kWidth = 20;
    const int done = progress->done.load();
    // With 7 of 30 lines done, 7 * 20 / 30 gives 4 marks and 16 dots. No lines at all means a full
    // bar instead of a division by zero. `done` must not exceed `lines`, or the count of dots
    // would turn negative.
    const int filled = progress->lines > 0 ? done * kWidth / progress->lines : kWidth;
    const std::string line = standard_error::Readable(progress->database) + " [" +
                             std::string(std::size_t(filled), '#') +
                             std::string(std::size_t(kWidth - filled), '.') + "] " + std::to_string(done) +
                             "/" + std::to_string(progress->lines) + " " +
                             Seconds(std::chrono::duration<double>(now - progress->start).count()) + " s";
    text += Cut(line, width) + "\n";
  }
  Write(err_, text);
  drawn_ = int(running_.size());
}

void Reporter::Ended(const Record& record, Progress* progress) {
  const std::lock_guard lock(mutex_);
  // Removed before anything is drawn, so the next Draw no longer touches the pointer. It is null
  // for a database without a progress row.
  if (progress) std::erase(running_, progress);
  if (record.result.empty()) return;  // another name of a database already in the run
  std::string line;
  if (record.result == kHistoryRead) {
    line = ledger::HistoryText(record.database, record.history, json_);
  } else if (json_) {
    line = JsonLine(record) + "\n";
  } else if (plain_) {
    line = standard_error::Readable(record.database) + ": " + record.result + ", " +
           std::to_string(record.statements) + " of " + std::to_string(record.lines) + " statements, " +
           Seconds(record.seconds) + " s";
    if (record.line > 0) line += ", line " + std::to_string(record.line);
    if (!record.reason.empty()) line += ": " + ReasonText(record.reason);
    line += "\n";
  }
  // Empty when both streams are terminals and no JSON is wanted; the result then waits for the
  // table in Finish.
  if (line.empty()) return;
  Clear();
  Write(out_, line);
  Draw();
}

void Reporter::Finish(const std::vector<Record>& records) {
  const std::lock_guard lock(mutex_);
  // Emptied first, so that the drawing thread, still alive, puts no rows under the table.
  running_.clear();
  Clear();
  // A history is its own table.
  const auto history = [](const Record& record) { return record.result == kHistoryRead; };
  if (!view_ || std::any_of(records.begin(), records.end(), history)) return;
  // The length of "DATABASE", so the heading always fits.
  std::size_t width = 8;
  for (const Record& record : records)
    width = std::max(width, Columns(standard_error::Readable(record.database)));
  std::string table = Pad("DATABASE", width) + "  RESULT           STATEMENTS  SECONDS  REASON\n";
  for (const Record& record : records) {
    // 15 is the length of "needs-attention" and 10 that of the heading "STATEMENTS"; longer values
    // are not cut, they push the rest of their row to the right.
    table += Pad(standard_error::Readable(record.database), width) + "  " + Pad(record.result, 15) + "  " +
             Pad(std::to_string(record.statements) + "/" + std::to_string(record.lines), 10) + "  " +
             Seconds(record.seconds) + "  ";
    if (record.line > 0) table += "line " + std::to_string(record.line) + ": ";
    table += ReasonText(record.reason) + "\n";
  }
  Write(err_, table);
}

}  // namespace batch
