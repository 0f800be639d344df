#include "script/CorrectionCommands.h"

#include "classlib/Dialogs.h"
#include "classlib/Termination.h"
#include "db/FailureReport.h"
#include "db/SQLQuery.h"
#include "texts/SystemTexts.h"

void RunPlainCorrection(ScriptTarget& target) { ExecuteScript(target, AnsiString(texts::kScriptButton1)); }

void RunStartCorrection(ScriptTarget& target) { ExecuteScript(target, AnsiString(texts::kScriptBitBtn2)); }

void RunGuardedCorrection(ScriptTarget& target) {
  TSQLQuery& query = target.SQLQuery1;
  bool empty = false;
  try {
    query.Close();
    query.SetSQL(texts::kCheckQuery);
    query.Open();
    // The query stays open: the next statement text given to it closes it.
    empty = query.IsEmpty();
  } catch (...) {
    // The error display shows the message; standard error also says what failed.
    failure_report::Write(failure_report::CheckQuery(texts::kCheckQuery),
                          failure_report::MessageOf(std::current_exception()));
    throw;
  }
  // Asked to end while the check was under way: nothing further of the command starts.
  if (TerminationRequested()) return;
  if (empty)
    ExecuteScript(target, AnsiString(texts::kScriptButton2));
  else
    ShowMessageBox(AnsiString(texts::kAlreadyCorrected));
}
