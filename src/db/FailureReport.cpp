#include "db/FailureReport.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "classlib/Exception.h"
#include "classlib/StandardError.h"
#include "classlib/Utf8Text.h"
#include "db/DatabaseError.h"

namespace failure_report {

void Write(std::string_view what, std::string_view reason) {
  standard_error::Report({what, standard_error::Readable(reason)});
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
std::string LockFolderRemedy(std::string_view folder) {
  return "local database files need access to " + std::string(WithoutTrailingSlash(folder)) +
         ": add yourself to the group firebird (sudo adduser " + UserName() +
         " firebird) and log in again; or use a server name";
}

}  // namespace

std::string Remedy(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const EDatabaseError& error) {
    if (!error.LockFolder().empty()) return LockFolderRemedy(error.LockFolder());
  } catch (...) {
  }
  return {};
}

void WriteRemedy(const std::exception_ptr& failure) {
  if (const std::string remedy = Remedy(failure); !remedy.empty()) standard_error::Report(remedy);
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
    return win1251::FromSystemText(error.what());  // a system_error's words are the locale's
  } catch (...) {
  }
  return "no message";
}

}  // namespace failure_report
