// One database, start to end, on the calling thread, as one sequence of steps:
//   connect, identify (a server's own name of the file), decide (what the state recorded),
//   record started, lines, outcome.
// Each step that ends the database sets its result and the sequence goes straight to the outcome,
// which is recorded in the state and the log before the caller reports it anywhere.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "batch/Credentials.h"
#include "batch/Identity.h"
#include "batch/Ledger.h"
#include "batch/Report.h"
#include "classlib/StringList.h"
#include "classlib/Win1251.h"

namespace batch {

struct Options;
class LogWriter;
class StateFile;

struct Target {
  std::string given;  // as the operator gave it
  AnsiString text;    // the Database value and the log's name
  // A local file's, made before the run; a server database's once connected.
  DatabaseIdentity identity = {};
  bool retried = false;  // run by --retry against what the state recorded
};

using DatabaseLogin = Login;

// The names this run has met for each database it identified after a connect: a second name of one
// server database runs nothing.
class Claims {
 public:
  // The name that claimed `key` first: `given` itself when it is the first.
  std::string Claim(const std::string& key, const std::string& given);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> names_;
};

// What every database of the run shares.
struct RunContext {
  const Options& options;
  const TStringList& script;
  AnsiString scriptName;  // the log's name of the script
  LogWriter& log;
  StateFile* state;  // none without --state
  std::function<std::optional<DatabaseLogin>(const std::string& given)> loginFor;
  std::function<bool()> atOnce;  // the statement under way is to be cancelled without its grace period
  Claims claims;
  const ledger::Script* ledger = nullptr;  // with --ledger: the script as the ledgers know it
};

// A database that was dropped as another name of one already in the run has this result: nothing to
// report.
inline constexpr const char* kDropped = "";

Record RunDatabase(const Target& target, RunContext& context, Progress& progress);

}  // namespace batch
