#include "db/FailureReport.h"

#include "classlib/Exception.h"
#include "classlib/StandardError.h"

namespace failure_report {

void Write(std::string_view what, std::string_view reason) {
  standard_error::Report({what, standard_error::Readable(reason)});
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
