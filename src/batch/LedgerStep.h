// The ledger's part of one database's run, between the connect and the lines: its tables made, the lock
// taken, the ledger read and the decision made; then each line's row inserted in the line's own
// transaction. For --check, the same read without writing anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/Ledger.h"

class TSQLConnection;
class TSQLQuery;

namespace batch::ledger {

struct StepChoice {
  bool check = false;                       // read only: nothing made, no lock kept, no row
  std::optional<std::string> continueFrom;  // --continue-from HASH
  bool newScript = false;                   // --new-script
};

struct Start {
  enum class Kind { Run, Already, Busy, NeedsAttention, Failed };
  Kind kind = Kind::Run;
  int from = 1;       // the first line to run
  bool rows = false;  // the ledger holds rows of this script: "-1"'s check query is not asked
  bool made = false;  // this run made the ledger's tables
  std::string reason;
};

class DatabaseLedger {
 public:
  // `script` is the script the run applies; none for the history.
  DatabaseLedger(TSQLConnection& connection, const Script* script, Runner runner);
  // Ends the lock's transaction on the database thread.
  ~DatabaseLedger();
  DatabaseLedger(const DatabaseLedger&) = delete;
  DatabaseLedger& operator=(const DatabaseLedger&) = delete;

  // On the open connection: never raises; a database refusal is Failed with the engine's reason.
  Start Begin(const StepChoice& choice);
  // From now on each line `query` executes inserts its row, numbered from `from`, before its commit.
  void Attach(TSQLQuery& query, int from);
  // What the ledger holds, the latest script first; nothing for a database without the tables. Raises
  // EDatabaseError.
  std::vector<HistoryEntry> History();

  // What the database thread's work owns, so that work left behind never reaches back here.
  struct Shared {
    std::unique_ptr<Ledger> ledger;
    std::optional<Script> script;
    Runner runner;
  };

 private:
  TSQLConnection& connection_;
  std::shared_ptr<Shared> shared_;
};

// The history of one database: a table of its scripts, or with `json` a JSON object a script, each line
// ending in a line break.
std::string HistoryText(const std::string& database, const std::vector<HistoryEntry>& entries, bool json);

}  // namespace batch::ledger
