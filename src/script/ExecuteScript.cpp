#include "script/ExecuteScript.h"

#include <algorithm>
#include <optional>
#include <string>

#include "classlib/Controls.h"
#include "classlib/Dialogs.h"
#include "classlib/Journal.h"
#include "classlib/StringList.h"
#include "classlib/Termination.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/FailureReport.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "script/RunFailureReport.h"
#include "script/RunPresenter.h"
#include "script/StatementRun.h"
#include "script/Utf8Lines.h"
#include "texts/SystemTexts.h"
#include "work/GraceWatch.h"

namespace {

AnsiString Concat(std::initializer_list<std::string_view> parts) {
  AnsiString out;
  for (std::string_view part : parts) out += part;
  return out;
}

// The line that failed, from 1: the UTF-8 line found, the line after those that completed, or none
// when the file itself could not be used.
int FailedLine(const std::exception_ptr& failure, int completed) {
  try {
    std::rethrow_exception(failure);
  } catch (const RussianUtf8Line& line) {
    return line.Number();
  } catch (const EDatabaseError&) {  // a statement's failure, or one given up on
    return completed + 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

RunOutcome ExecuteScript(ScriptTarget& target, AnsiString FileName) {
  RunPresenter& presenter = target.presenter;
  RunOutcome outcome;
  // Set when a termination request ended the run before its last line: the log records how far it got.
  std::optional<AnsiString> interruption;
  int shown = 0;  // statements that completed, as the label and the bar show them
  try {
    TStringList lines;
    if (target.script)
      lines = *target.script;
    else
      lines.LoadFromFile(FileName);  // whole, under a shared lock, closed again before anything runs
    const int N = lines.Count();
    outcome.lines = N;
    const std::string total = std::to_string(N);

    target.lblCount.SetCaption(Concat({texts::kCountFirst, total}));
    presenter.Paint();
    target.lblCount.SetVisible(true);
    target.ProgressBar.SetPosition(0);
    target.ProgressBar.SetStep(1);
    target.ProgressBar.SetMax(N);
    target.Log.Add(Concat({texts::kLogLoading, FileName}));
    // A script saved as UTF-8 would store its Russian text garbled without any error: its first such
    // line fails as a refused statement does, before any line has run.
    if (const std::optional<int> utf8 = FirstRussianUtf8Line(lines)) {
      target.SQLQuery1.SetSQL({});
      target.SQLQuery1.SetSQL(lines.Line(*utf8));
      throw RussianUtf8Line(*utf8 + 1);
    }

    const int from = std::clamp(target.from, 0, N);
    if (from > 0) {
      TStringList rest;
      for (int i = from; i < N; ++i) rest.Add(lines.Line(i));
      lines = std::move(rest);
      shown = from;
      target.ProgressBar.SetPosition(from);
    }

    if (N > from) {
      StatementRun run(target.SQLQuery1, std::move(lines));
      GraceWatch watch(run, {}, {}, {}, target.atOnce);
      // The steps of each statement that has run, in order, on this thread.
      const auto catchUp = [&] {
        for (const int done = from + run.Completed(); shown < done;) {
          ++shown;
          target.lblCount.SetCaption(
              Concat({texts::kCountDone, std::to_string(shown), texts::kCountOf, total}));
          presenter.Paint();
          target.ProgressBar.StepIt();
        }
      };
      presenter.WaitUntil(run.Ticket(), watch, catchUp);
      const bool failed = !watch.LeftBehind() && run.Failed();
      if (watch.Interrupted() || (!failed && shown < N && TerminationRequested()))
        interruption = Concat({texts::kInterrupted, std::to_string(shown), texts::kCountOf, total});
      if (watch.LeftBehind()) {
        // Left behind inside a statement after its connection was dropped: it has failed as far as the
        // run is concerned. Inside a connect no statement was under way.
        if (watch.Aborted()) throw EWorkLeftBehind(AnsiString(db_texts::kLeftBehind));
      } else {
        // A connection dropped on our side is no use any more; the next statement connects anew.
        if (watch.Aborted()) target.SQLQuery1.SQLConnection()->Close();
        run.RethrowFailure();
      }
    }
    if (shown == N) {
      target.lblCount.SetCaption(target.lblCount.Caption() + AnsiString(texts::kSucceeded));
      target.Log.Add(Concat({texts::kLogProcessed, total}));
    }
  } catch (...) {
    // Whatever the cause, the operator is shown only the fixed text and the statement it was at.
    const AnsiString text = Concat({texts::kStatementFailed, target.SQLQuery1.SQL()});
    outcome.result = RunOutcome::Result::Failed;
    outcome.reason = failure_report::MessageOf(std::current_exception());
    outcome.statement = target.SQLQuery1.SQL();
    if (!outcome.statement.empty()) outcome.statement.resize(outcome.statement.size() - 2);  // its CR LF
    outcome.line = FailedLine(std::current_exception(), shown);
    outcome.refusedWithoutEffect = RefusedWithoutEffect(std::current_exception());
    // On disk before the report and the box: a closed standard error or the operator may end the
    // program from either.
    target.Log.Add(text);
    // The reason goes to standard error only.
    ReportRunFailure(std::current_exception(), FileName, shown, target.SQLQuery1.SQL());
    ShowMessageBox(text);
  }
  if (interruption) {
    target.Log.Add(*interruption);
    // Stopped by the request, whether its last statement finished or was cancelled.
    outcome.result = RunOutcome::Result::Interrupted;
  }
  outcome.committed = shown - std::clamp(target.from, 0, outcome.lines);
  target.ProgressBar.SetPosition(target.ProgressBar.Max());
  presenter.Paint();
  return outcome;
}
