#include "script/ExecuteScript.h"

#include <string>

#include "classlib/Controls.h"
#include "classlib/Dialogs.h"
#include "classlib/StringList.h"
#include "classlib/Termination.h"
#include "db/SQLQuery.h"
#include "texts/SystemTexts.h"

namespace {

AnsiString Concat(std::initializer_list<std::string_view> parts) {
  AnsiString out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

void ExecuteScript(ScriptTarget& target, AnsiString FileName) {
  try {
    int count = 0;
    TStringList lines;
    lines.LoadFromFile(FileName);  // whole, under a shared lock, closed again before anything runs
    const int N = lines.Count();
    const std::string total = std::to_string(N);

    target.lblCount.SetCaption(Concat({texts::kCountFirst, total}));
    target.Update(false);
    target.lblCount.SetVisible(true);
    target.ProgressBar.SetPosition(0);
    target.ProgressBar.SetStep(1);
    target.ProgressBar.SetMax(N);
    target.Log.Add(Concat({texts::kLogLoading, FileName}));

    for (int i = 1; i <= N; ++i) {
      target.SQLQuery1.SetSQL({});
      target.SQLQuery1.SetSQL(lines.Line(i - 1));
      target.SQLQuery1.ExecSQL();
      target.lblCount.SetCaption(Concat({texts::kCountDone, std::to_string(i), texts::kCountOf, total}));
      target.Update(false);
      target.ProgressBar.StepIt();
      count = i;
      // The program is being asked to end: stop here, with what has run committed and logged as far as it
      // went, and let the application save the log.
      if (TerminationRequested() && i < N) break;
    }
    if (count == N) {
      target.lblCount.SetCaption(target.lblCount.Caption() + AnsiString(texts::kSucceeded));
      target.Log.Add(Concat({texts::kLogProcessed, total}));
    }
  } catch (...) {
    // Whatever the cause, the operator is shown only the fixed text and the statement it was at.
    const AnsiString text = Concat({texts::kStatementFailed, target.SQLQuery1.SQL()});
    ShowMessageBox(text);
    target.Log.Add(text);
  }
  target.ProgressBar.SetPosition(target.ProgressBar.Max());
  target.Update(true);
}
