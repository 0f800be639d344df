#include "db/FailureReport.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "classlib/Exception.h"
#include "db/DatabaseError.h"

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

void Write(std::string_view what, std::string_view reason) {
  const std::string readable = win1251::IsUtf8(reason) ? std::string(reason) : win1251::ToUtf8(reason);
  std::string line = program_invocation_short_name;
  line += ": " + OneLine(what) + ": " + OneLine(readable) + "\n";
  // One write, so that lines of other threads or processes never land inside it. A journal that does
  // not take it changes nothing for the operator.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

namespace {

// The name of the user the process runs for, as adduser takes it; the number when the system knows none.
std::string UserName() {
  const uid_t uid = ::getuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && *found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

// The folder as a person writes it: the engine's name ends in a slash.
std::string_view WithoutTrailingSlash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// Debian gives the lock folder to the group firebird (firebird:firebird 0770), so joining it is what
// lets an operator open local files; a server needs no lock folder on this side.
void WriteLockFolderRemedy(std::string_view folder) {
  Write("local database files need access to " + std::string(WithoutTrailingSlash(folder)),
        "add yourself to the group firebird (sudo adduser " + UserName() +
            " firebird) and log in again; or use a server name");
}

}  // namespace

void WriteRemedy(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const EDatabaseError& error) {
    if (!error.LockFolder().empty()) WriteLockFolderRemedy(error.LockFolder());
  } catch (...) {
  }
}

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
