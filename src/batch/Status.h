// The exit status of a run, from its results and what went wrong around them.
#pragma once

#include <vector>

#include "batch/Report.h"

namespace batch {

struct RunEnd {
  bool check = false;
  bool failureBound = false;  // --max-failures stopped the run
  bool threadFailed = false;  // a job could not be started
  bool unrecorded = false;    // the log or the state could not be written
  int signal = 0;             // the first termination signal, 0 for none
};

// 0 when every database succeeded (applied, already or skipped; with --check would-run, already or
// skipped), 1 when some did not, 2 when the log or the state could not be written, 128 + N after
// signal N.
int ExitStatus(const std::vector<Record>& records, const RunEnd& end);

}  // namespace batch
