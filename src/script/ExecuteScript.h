// The script runner: applies one script file to the database, a line a statement, showing its progress
// and stopping at the first statement that fails.
#pragma once

#include <functional>

#include "classlib/Win1251.h"

class TSQLQuery;
class TLabel;
class TProgressBar;
class TStringList;

// What a run works on; all of it belongs to the main window.
struct ScriptTarget {
  TSQLQuery& SQLQuery1;
  TLabel& lblCount;
  TProgressBar& ProgressBar;
  TStringList& Log;
  // Has the window carry out its pending painting at once. With `force` false the window may skip it
  // when it painted a moment ago; the end of a run asks with `force` true.
  std::function<void(bool force)> Update;
};

// Reports every failure of the run itself (a box and a log line quoting the statement text) and lets
// none escape. A termination request ends the run after the statement that is executing, with no
// further entry in the log.
void ExecuteScript(ScriptTarget& target, AnsiString FileName);
