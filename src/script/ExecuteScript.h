// The script runner: applies one script file to the database, a line a statement, showing its progress
// and stopping at the first statement that fails.
#pragma once

#include <functional>

#include "classlib/Win1251.h"
#include "script/RunOutcome.h"

class TSQLQuery;
class TLabel;
class TProgressBar;
class TJournal;
class TStringList;
class RunPresenter;

// What a run works on; all of it belongs to the main window.
struct ScriptTarget {
  TSQLQuery& SQLQuery1;
  TLabel& lblCount;
  TProgressBar& ProgressBar;
  TJournal& Log;
  RunPresenter& presenter;
  // The script's lines when they have been read already (once, for many databases); otherwise the run
  // reads the file itself.
  const TStringList* script = nullptr;
  // Once this (if given) turns true after a termination request, the statement under way is cancelled
  // without its grace period: a front-end told to stop at once.
  std::function<bool()> atOnce = {};
  // Lines already applied, which this run does not send again: it starts with line from + 1, and counts
  // the lines before it as done. 0 in the window.
  int from = 0;
};

// Reports every failure of the run itself (a box and a log line quoting the statement text) and lets
// none escape. The statements run on the connection's database thread, one at a time; everything else,
// and every change to the label, the bar and the log, happens on the calling (window's) thread, which
// waits.
//
// A termination request ends the run after the statement that is executing, and the log records how far
// it got. A statement that has not returned within the grace periods after such a request is cancelled.
// A first close of the window during the run is no such request: the run goes on to its end.
//
// Returns what happened, which the window has shown already through the target.
RunOutcome ExecuteScript(ScriptTarget& target, AnsiString FileName);
