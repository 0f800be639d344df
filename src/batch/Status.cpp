/*
 * Each later check in ExitStatus overwrites what the earlier ones set, so the order of the checks
 * is their precedence.
 */
#include "batch/Status.h"

namespace batch {

namespace {

bool Succeeded(const std::string& result, bool check) {
  if (result == "already" || result == "skipped" || result == "history") return true;
  if (check) return result == "would-run";
  return result == "applied" || result == "resumed";
}

}  // namespace

int ExitStatus(const std::vector<Record>& records, const RunEnd& end) {
  int status = 0;
  // A "not-started" record does not raise the status by itself.
  for (const Record& record : records)
    if (!Succeeded(record.result, end.check) && record.result != "not-started") status = 1;
  if (end.failureBound || end.threadFailed) status = 1;
  if (end.unrecorded) status = 2;
  // SIGTERM, 15, gives 143.
  if (end.signal != 0) status = 128 + end.signal;
  return status;
}

}  // namespace batch
