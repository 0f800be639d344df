#include "script/RunFailureReport.h"

#include "classlib/Exception.h"
#include "classlib/StandardError.h"
#include "db/DatabaseError.h"
#include "db/FailureReport.h"
#include "script/Utf8Lines.h"

void ReportRunFailure(const std::exception_ptr& failure, std::string_view fileName, int completed,
                      std::string_view statement) {
  using namespace failure_report;
  try {
    std::rethrow_exception(failure);
  } catch (const RussianUtf8Line& line) {
    // The line is UTF-8 already: quoted as it is, it reads as the operator wrote it.
    Write(ScriptFile(fileName) + ", line " + std::to_string(line.Number()) + ": " + std::string(statement),
          line.Message());
  } catch (const EWorkLeftBehind&) {
    // Given up on after its connection was dropped.
    Write(ScriptLine(fileName, completed + 1, statement), "the statement did not return");
  } catch (const EDatabaseError& error) {
    Write(ScriptLine(fileName, completed + 1, statement), error.Message());
  } catch (const Exception& error) {
    // The file could not be read; a link that was not followed says so itself.
    if (!error.Reason().empty())
      standard_error::Report(error.Reason());
    else
      Write(ScriptFile(fileName), error.Message());
  } catch (const std::exception& error) {
    Write(ScriptFile(fileName), error.what());
  } catch (...) {
    Write(ScriptLine(fileName, completed + 1, statement), "");
  }
}
