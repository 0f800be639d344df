#include "script/CorrectionCommands.h"

#include "classlib/Dialogs.h"
#include "db/SQLQuery.h"
#include "texts/SystemTexts.h"

void RunPlainCorrection(ScriptTarget& target) { ExecuteScript(target, AnsiString(texts::kScriptButton1)); }

void RunStartCorrection(ScriptTarget& target) { ExecuteScript(target, AnsiString(texts::kScriptBitBtn2)); }

void RunGuardedCorrection(ScriptTarget& target) {
  TSQLQuery& query = target.SQLQuery1;
  query.Close();
  query.SetSQL(texts::kCheckQuery);
  query.Open();
  // The query stays open: the next statement text given to it closes it.
  if (query.IsEmpty())
    ExecuteScript(target, AnsiString(texts::kScriptButton2));
  else
    ShowMessageBox(AnsiString(texts::kAlreadyCorrected));
}
