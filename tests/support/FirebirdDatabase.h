// Real Firebird databases for tests, reached through the client directly and not through the code under
// test, so a fixture can make a database and read back what a test left in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Row = std::vector<std::optional<std::string>>;  // one value per column as text, NULL as nullopt

// Shuts the Firebird client of this process down (fb_shutdown), joining the embedded engine's threads,
// so none of them is still ending while the process exits and its leak check runs. Called once, by the
// test mains, after every test.
void EndFirebirdClient();

struct Login {
  std::string user = "SYSDBA";
  std::string password;  // the embedded engine checks none
  std::string charset = "WIN1251";
};

// An attachment of the fixture's own. `database` is named the Firebird way: a bare path opens the file
// through the embedded engine of this process, "127.0.0.1/port:/path" goes to a server.
class DirectConnection {
 public:
  enum class Open { Existing, Create };  // Create: makes the database first (dialect 3, 8 KB pages)
  explicit DirectConnection(const std::string& database, const Login& login = {}, Open how = Open::Existing);
  ~DirectConnection();
  DirectConnection(const DirectConnection&) = delete;
  DirectConnection& operator=(const DirectConnection&) = delete;

  // Runs one statement in a transaction of its own and commits it.
  void Execute(const std::string& sql);
  // Every row of a select, each value converted to text by the engine, bytes unchanged. It reads one
  // snapshot of the database: another transaction's rows are seen all or not at all.
  std::vector<Row> Query(const std::string& sql);
  // The one value of a select that yields exactly one row of one column (NULL gives "<null>").
  std::string Value(const std::string& sql);

  struct Impl;

 private:
  Impl* impl_;
};

// A transaction of the test's own, left open on an attachment of its own: the rows its statements insert
// or change stay locked against every other transaction until the test ends it. A line of a run that
// meets such a row waits (the designed parameters wait on locks) for exactly as long as the test wants:
// Rollback lets it go on as if the row had never been touched; Commit makes it fail, an insert with the
// key's violation, a read committed update with an update conflict. The destructor rolls back.
class HeldRows {
 public:
  HeldRows(const std::string& database, const std::vector<std::string>& statements, const Login& login = {});
  ~HeldRows();
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;

  void Rollback();
  void Commit();

  struct Impl;

 private:
  Impl* impl_;
};

// Whether another attachment has a statement of exactly the text `sql` under way on `database`, as its
// monitoring tables show it (mon$statements, state 1: a statement waiting on a lock is active).
bool StatementUnderWay(const std::string& database, const std::string& sql, const Login& login = {});

// Asks the Firebird client of this process to shut every connection down for a termination signal
// (fb_shutdown with fb_shutrsn_signal), the call the client's own signal handling makes on its thread.
// Every shutdown callback registered in the process is asked first, and any one of them may refuse.
void ShutDownForASignal();

// Creates a dialect 3 database file through the embedded engine, with the corrections table
// N_POPR (KOD_UNIV varchar(255) character set WIN1251), then runs `statements` on it, each committed.
// Nothing stays attached afterwards, so a server or another test connection may open the file.
void CreateDatabase(const std::string& path, const std::vector<std::string>& statements = {});

// Turns the database's forced writes (a synchronous write of every changed page) on or off, as
// `gfix -write sync|async` does; no one else may be attached.
void SetForcedWrites(const std::string& path, bool on);

// One attachment for a few statements or one query, detached again before returning.
void RunSql(const std::string& database, const std::vector<std::string>& statements, const Login& login = {});
std::vector<Row> QueryRows(const std::string& database, const std::string& sql, const Login& login = {});
std::string QueryValue(const std::string& database, const std::string& sql, const Login& login = {});

}  // namespace testing_support
