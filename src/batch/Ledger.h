// The ledger a database keeps of the script lines applied to it: a row a line, inserted in the line's own
// transaction before its commit, so that the line and its row commit together or not at all. Beside it a
// lock that lives as long as its holder's connection: a row of POPRAVKI_LOCK updated, NO WAIT, in a
// transaction kept open for the database's run, its holder named in a committed row of
// POPRAVKI_LOCK_HOLDERS keyed by that transaction's number.
//
// Everything here runs on the connection's database thread (TSQLConnection::Run).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TStringList;

namespace db {
class Session;
class Prepared;
class Transaction;
}  // namespace db

namespace batch::ledger {

// SHA-256 of `bytes`, 64 lower-case hexadecimal digits.
std::string Sha256(std::string_view bytes);

// A script as the ledger knows it: the hash of the file's bytes, its name for people (the file's name
// without its folder) and the hash of each line's bytes.
struct Script {
  std::string hash;
  std::string name;
  std::vector<std::string> lines;
};
Script Identify(std::string_view fileBytes, const std::string& fileName, const TStringList& lines);

// Whether `line` would end or start a transaction itself (commit, rollback, set transaction): with the
// ledger such a line would commit the lines' work apart from its row.
bool ControlsTransaction(std::string_view line);

// Who takes the lock and applies the lines, as the rows name them.
struct Runner {
  std::string host, osUser;
  long long pid = 0;
};
Runner ThisProcess();

// The holder of a lock another runner was refused.
struct Holder {
  std::string host, osUser, dbUser, since;
  long long pid = 0, attachment = 0;
  std::string Describe() const;
};

struct LineRow {
  int line = 0;
  std::string lineHash;
};

// An earlier script of the same name whose first line has the same hash as this one's.
struct Earlier {
  std::string hash;
  int lines = 0;
  std::string first, last;
};

// What the ledger holds for a script, read under the lock.
struct Reading {
  std::vector<LineRow> rows;       // of this script's hash, by line
  std::vector<LineRow> continued;  // of the --continue-from hash, by line
  std::optional<Earlier> earlier;  // the latest such script, when rows is empty
};

struct Decision {
  enum class Verdict { New, Already, Resume, NeedsAttention };
  Verdict verdict = Verdict::New;
  int from = 1;        // the first line to run
  int adopt = 0;       // with --continue-from: lines 1..adopt are the earlier script's, recorded anew
  std::string reason;  // for NeedsAttention
};

struct Choice {
  bool continueFrom = false;  // Reading::continued was read for the operator's hash
  bool newScript = false;
};

// The decision, from the rows alone. `lines` is the file's line hashes (Script::lines).
Decision Decide(const Script& script, const Reading& reading, const Choice& choice);

// One entry of the history: a script as the ledger holds it.
struct HistoryEntry {
  std::string hash, name, first, last, hosts;
  int lines = 0;
};

class Ledger {
 public:
  Ledger(db::Session& session, Runner runner);
  ~Ledger();  // ends the lock's transaction if it is still open
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Whether the three tables are there, read without writing anything.
  bool Present();
  // Makes the tables that are missing, each in a transaction of its own committed before anything else
  // uses it, and the lock's one row; another runner making them at the same moment is no failure. True
  // when this call made any.
  bool Make();
  // Takes the lock: nothing when it is ours, until Release or the connection's end; otherwise its holder.
  std::optional<Holder> Lock();
  // Whether another runner holds the lock now, with nothing written: the update tried and rolled back.
  std::optional<Holder> Probe();
  // Ends the lock's transaction.
  void Release();

  // What the ledger holds for `script`, and for `continueFrom` when given.
  Reading Read(const Script& script, const std::optional<std::string>& continueFrom);
  // Records lines 1..adopt of `script` as applied by the earlier script `from` (copies of its rows), in a
  // transaction of its own.
  void Adopt(const Script& script, const std::string& from, int adopt);
  // Inserts the row of line `line` (from 1) in `transaction`, the line's own.
  void Record(db::Transaction& transaction, const Script& script, int line);
  // Every script the ledger holds, the latest first.
  std::vector<HistoryEntry> History();

 private:
  std::optional<Holder> TryLock(bool naming);
  // The one number a select of a count gives, read in a transaction of its own.
  long long CountOf(std::string_view sql, const std::vector<std::string>& values = {});

  db::Session& session_;
  Runner runner_;
  std::unique_ptr<db::Transaction> lock_;
  std::unique_ptr<db::Prepared> insert_;  // a line's row
};

}  // namespace batch::ledger
