// What a correction command did on its database: the window shows it in its own way, a front-end
// without a window reports it.
#pragma once

#include "classlib/Win1251.h"

struct RunOutcome {
  enum class Result {
    Applied,      // every line committed
    Already,      // "-1" found global corrections: nothing ran
    Failed,       // a line (or the script itself) failed; the lines before it are committed
    Interrupted,  // a termination request stopped the run before its last line (a statement it
                  // cancelled keeps its line, text and reason)
  };
  Result result = Result::Applied;
  int committed = 0;     // statements run and committed
  int lines = 0;         // lines of the script
  int line = 0;          // the failing line, counted from 1; 0 when no line failed
  AnsiString statement;  // the failing line's text, Windows-1251, without its line break
  AnsiString reason;     // the engine's (or the class library's) message
  // The failing line was refused by the database with nothing of it committed (no lost connection,
  // cancel or failed commit): the run took no effect beyond the lines before it.
  bool refusedWithoutEffect = false;
};
