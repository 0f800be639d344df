#include "script/CorrectionCommands.h"

#include "classlib/Dialogs.h"
#include "classlib/Termination.h"
#include "db/FailureReport.h"
#include "db/SQLQuery.h"
#include "texts/SystemTexts.h"

RunOutcome RunPlainCorrection(ScriptTarget& target) {
  return ExecuteScript(target, AnsiString(texts::kScriptButton1));
}

RunOutcome RunStartCorrection(ScriptTarget& target) {
  return ExecuteScript(target, AnsiString(texts::kScriptBitBtn2));
}

bool GlobalCorrectionsPresent(TSQLQuery& query) {
  try {
    query.Close();
    query.SetSQL(texts::kCheckQuery);
    query.Open();
    // The query stays open: the next statement text given to it closes it.
    return !query.IsEmpty();
  } catch (...) {
    // The error display shows the message; standard error also says what failed.
    failure_report::Write(failure_report::CheckQuery(texts::kCheckQuery),
                          failure_report::MessageOf(std::current_exception()));
    failure_report::WriteRemedy(std::current_exception());
    throw;
  }
}

RunOutcome RunGuardedCorrection(ScriptTarget& target) {
  const bool present = GlobalCorrectionsPresent(target.SQLQuery1);
  RunOutcome outcome;
  // Asked to end while the check was under way: nothing further of the command starts.
  if (TerminationRequested()) {
    outcome.result = RunOutcome::Result::Interrupted;
    return outcome;
  }
  if (!present) return ExecuteScript(target, AnsiString(texts::kScriptButton2));
  ShowMessageBox(AnsiString(texts::kAlreadyCorrected));
  outcome.result = RunOutcome::Result::Already;
  return outcome;
}
