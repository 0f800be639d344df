#include "db/FailureReport.h"

#include <errno.h>
#include <unistd.h>

#include "classlib/Exception.h"

namespace failure_report {

namespace {

// One line: each run of line breaks (and the "-" that starts the engine's continuation lines) becomes
// "; ", any other control character a blank; nothing is left at either end.
std::string OneLine(std::string_view text) {
  std::string out;
  bool breakPending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      breakPending = !out.empty();
      continue;
    }
    if (breakPending) {
      out += "; ";
      breakPending = false;
      if (c == '-') continue;
    }
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  return out;
}

}  // namespace

namespace {

std::string Readable(std::string_view text) {
  return win1251::IsUtf8(text) ? std::string(text) : win1251::ToUtf8(text);
}

void WriteLine(std::string line) {
  line = program_invocation_short_name + (": " + line) + "\n";
  // One write, so that lines of other threads or processes never land inside it. A journal that does
  // not take it changes nothing for the operator.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

}  // namespace

void Write(std::string_view what, std::string_view reason) {
  WriteLine(OneLine(what) + ": " + OneLine(Readable(reason)));
}

void Write(std::string_view reason) { WriteLine(OneLine(Readable(reason))); }

std::string Connecting(std::string_view database) { return "connect to " + win1251::ToUtf8(database); }

std::string ScriptFile(std::string_view file) { return win1251::ToUtf8(file); }

std::string ScriptLine(std::string_view file, int line, std::string_view statement) {
  return win1251::ToUtf8(file) + ", line " + std::to_string(line) + ": " + win1251::ToUtf8(statement);
}

std::string CheckQuery(std::string_view statement) { return "check query: " + win1251::ToUtf8(statement); }

AnsiString MessageOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Exception& error) {
    return error.Message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "no message";
}

}  // namespace failure_report
