#include "script/ExecuteScript.h"

#include <chrono>
#include <optional>
#include <string>

#include "classlib/Controls.h"
#include "classlib/Dialogs.h"
#include "classlib/Journal.h"
#include "classlib/StringList.h"
#include "classlib/Termination.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "script/GracePeriods.h"
#include "script/RunFailureReport.h"
#include "script/RunPresenter.h"
#include "script/StatementRun.h"
#include "script/Utf8Lines.h"
#include "texts/SystemTexts.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StatementLeftBehind {};

AnsiString Concat(std::initializer_list<std::string_view> parts) {
  AnsiString out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Bounds the statement under way once the program has been asked to end (a signal, the session's end, a
// second close of the window): it gets grace::kStatement to return, then is cancelled, then its
// connection is dropped, and a statement thread that still does not return (or a connect, which nothing
// interrupts) is left behind. A single close of the window lets the run go on to its end.
class GraceWatch {
 public:
  explicit GraceWatch(StatementRun& run) : run_(run) {}

  // Called once a frame on the window's thread.
  void Check() {
    if (run_.Finished()) return;  // whatever it ended with, it ended by itself
    const Clock::time_point now = Clock::now();
    if (!since_ && TerminationRequested()) Start(now);
    if (!since_) return;
    if (run_.Completed() != statement_) {
      // The statement returned in time. The run stops by itself now, but a statement begun just before
      // the request was seen gets a grace period of its own.
      stage_ = Stage::Waiting;
      Start(now);
      return;
    }
    switch (stage_) {
      case Stage::Waiting:
        if (now - *since_ < grace::kStatement) return;
        if (run_.CurrentPhase() == StatementRun::Phase::Connecting) {
          Leave();
          return;
        }
        run_.Cancel(/*abort=*/false);
        Next(Stage::Cancelled, now);
        return;
      case Stage::Cancelled:
        if (now - *since_ < grace::kCancel) return;
        run_.Cancel(/*abort=*/true);
        aborted_ = true;
        Next(Stage::Aborted, now);
        return;
      case Stage::Aborted:
        if (now - *since_ >= grace::kAbort) Leave();
        return;
      case Stage::Left:
        return;
    }
  }

  // The run was ended by this watch: its statement was cancelled, or its thread left behind.
  bool Interrupted() const { return stage_ != Stage::Waiting; }
  bool Aborted() const { return aborted_; }
  bool Left() const { return stage_ == Stage::Left; }

 private:
  enum class Stage { Waiting, Cancelled, Aborted, Left };

  void Start(Clock::time_point now) {
    since_ = now;
    statement_ = run_.Completed();
  }
  void Next(Stage stage, Clock::time_point now) {
    stage_ = stage;
    since_ = now;
  }
  void Leave() {
    stage_ = Stage::Left;
    run_.Abandon();
  }

  StatementRun& run_;
  std::optional<Clock::time_point> since_;
  int statement_ = 0;  // statements completed when the wait began
  Stage stage_ = Stage::Waiting;
  bool aborted_ = false;
};

}  // namespace

void ExecuteScript(ScriptTarget& target, AnsiString FileName) {
  RunPresenter& presenter = target.presenter;
  // Set when a termination request ended the run before its last line: the log records how far it got.
  std::optional<AnsiString> interruption;
  try {
    TStringList lines;
    lines.LoadFromFile(FileName);  // whole, under a shared lock, closed again before anything runs
    const int N = lines.Count();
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
      throw RussianUtf8Line{*utf8 + 1};
    }

    int shown = 0;  // statements whose count the label and the bar show
    if (N > 0) {
      StatementRun run(target.SQLQuery1, std::move(lines), [&presenter] { presenter.Wake(); });
      GraceWatch watch(run);
      // The steps of each statement that has run, in order, on this thread.
      const auto catchUp = [&] {
        for (const int done = run.Completed(); shown < done;) {
          ++shown;
          target.lblCount.SetCaption(
              Concat({texts::kCountDone, std::to_string(shown), texts::kCountOf, total}));
          presenter.Paint();
          target.ProgressBar.StepIt();
        }
      };
      presenter.WaitUntil([&] { return run.Finished() || watch.Left(); },
                          [&] {
                            catchUp();
                            watch.Check();
                          });
      const bool failed = !watch.Left() && run.Failed();
      if (watch.Interrupted() || (!failed && shown < N && TerminationRequested()))
        interruption = Concat({texts::kInterrupted, std::to_string(shown), texts::kCountOf, total});
      if (watch.Left()) {
        // Left behind inside a statement after its connection was dropped: it has failed as far as the
        // run is concerned. Inside a connect no statement was under way.
        if (watch.Aborted()) throw StatementLeftBehind();
      } else {
        run.Join();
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
    // The bar stands at the statements that completed; the reason goes to standard error only.
    ReportRunFailure(std::current_exception(), FileName, target.ProgressBar.Position(),
                     target.SQLQuery1.SQL());
    // On disk before the box: the operator may end the program from there.
    target.Log.Add(text);
    ShowMessageBox(text);
  }
  if (interruption) target.Log.Add(*interruption);
  target.ProgressBar.SetPosition(target.ProgressBar.Max());
  presenter.Paint();
}
