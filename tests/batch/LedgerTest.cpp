// The ledger on real databases: its tables, its lock between two attachments and against a holder that is
// killed, the decisions read from real rows, and a line committing with its row or not at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <thread>

#include "ChildProcess.h"
#include "EmbeddedDatabase.h"
#include "HeldLine.h"
#include "batch/Ledger.h"
#include "classlib/StringList.h"
#include "db/DatabaseError.h"
#include "db/Session.h"
#include "db/Transaction.h"

namespace {

using batch::ledger::Decision;
using batch::ledger::Ledger;
using batch::ledger::Runner;
using testing_support::ChildProcess;
using testing_support::EmbeddedDatabase;
using testing_support::ServedDatabase;
using namespace std::chrono_literals;

using Verdict = Decision::Verdict;

// Builds the list form of a script that Identify takes beside the raw bytes; ScriptOf makes both
// from one vector, so the two cannot disagree.
TStringList Lines(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// Gives the bytes the script file would hold, with \r\n after the last line too: {"a", "b"}
// becomes "a\r\nb\r\n".
std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The folder is made up and no file is written: the script's identity comes from the bytes and
// lines passed in. The ledger keeps the bare file name, as the last LedgerTest case reads back
// "script.txt" and not the whole path.
batch::ledger::Script ScriptOf(const std::vector<std::string>& lines,
                               const std::string& name = "script.txt") {
  return batch::ledger::Identify(Joined(lines), "/some/folder/" + name, Lines(lines));
}

// Host and user are in Cyrillic so that a wrong character set on the way into the ledger shows up;
// plain ASCII would come through unchanged. The pid is invented and need not belong to a running
// process.
const Runner kRunner{"хост-1", "оператор", 4242};

// A ledger on a connection of its own, every call made on its database thread.
class Attached {
 public:
  explicit Attached(const std::string& database, Runner runner = kRunner) {
    ApplyDesignedSettings(connection_);
    connection_.Params.SetValue("Database", database);
    connection_.Params.SetValue("Password", "tarnwheel");
    // The ledger is built inside Run because it is handed the opened attachment, which belongs to
    // the connection's database thread.
    connection_.Run([&](work::Progress& progress) {
      ledger_ = std::make_unique<Ledger>(connection_.Attachment()->Opened(*connection_.Settings(), progress),
                                         runner);
    });
  }
  ~Attached() {
    // The ledger has to go while the connection can still run work. Left to the members'
    // destructors, it would be destroyed on the test's thread instead.
    connection_.Run([&](work::Progress&) { ledger_.reset(); });
  }
  // Runs `work` on the database thread and brings its result back to the test's thread. The result
  // is default-constructed first and assigned inside Run, so `work` must return a value of a
  // default-constructible type. A void call needs a dummy return, as the lambda around Release
  // has.
  template <class Work>
  auto operator()(Work work) {
    decltype(work(*ledger_)) result;
    connection_.Run([&](work::Progress&) { result = work(*ledger_); });
    return result;
  }
  TSQLConnection& connection() { return connection_; }
  // Gives the ledger without entering Run, for code that is already inside Run or a BeforeCommit
  // hook; elsewhere use operator().
  Ledger& ledger() { return *ledger_; }

 private:
  TSQLConnection connection_;
  std::unique_ptr<Ledger> ledger_;
};

class LedgerTest : public EmbeddedDatabase {
 protected:
  // ID has no unique index here, so repeated values are accepted; the test that needs a refused
  // insert adds the index itself.
  std::vector<std::string> Schema() const override { return {"create table T (ID integer)"}; }
};

TEST_F(LedgerTest, ItsTablesAreMadeOnFirstUseOnceAndHoldTheLocksOneRow) {
  Attached a(path);
  EXPECT_FALSE(a([](Ledger& l) { return l.Present(); }));
  // Make returns true when it created the tables and false when they were there already; neither
  // is an error.
  EXPECT_TRUE(a([](Ledger& l) { return l.Make(); }));
  EXPECT_FALSE(a([](Ledger& l) { return l.Make(); }));
  EXPECT_TRUE(a([](Ledger& l) { return l.Present(); }));
  // The three are POPRAVKI_LOCK, POPRAVKI_LOCK_HOLDERS and POPRAVKI_LEDGER.
  EXPECT_EQ(Value("select count(*) from rdb$relations where rdb$relation_name starting 'POPRAVKI_'"), "3");
  EXPECT_EQ(Value("select count(*) from POPRAVKI_LOCK"), "1");
}

TEST_F(LedgerTest, TwoRunnersMakingTheTablesAtOnceBothGoOn) {
  Attached a(path), b(path);
  std::string failure;
  std::thread other([&] {
    // An exception leaving a std::thread's function ends the whole test program, so the error is
    // carried out as text and read only after join.
    try {
      b([](Ledger& l) { return l.Make(); });
    } catch (const EDatabaseError& e) {
      failure = e.Message();
    }
  });
  // EXPECT_NO_THROW also makes sure join is reached: unwinding past a thread that is still
  // joinable would call std::terminate.
  EXPECT_NO_THROW(a([](Ledger& l) { return l.Make(); }));
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Value("select count(*) from POPRAVKI_LOCK"), "1");
}

TEST_F(LedgerTest, ASecondRunnerIsRefusedTheLockNamingTheHolderUntilItIsReleased) {
  Attached a(path), b(path, {"host-b", "ops", 77});
  a([](Ledger& l) { return l.Make(); });
  // Lock returns nothing when the caller got the lock, and otherwise the Holder that has it.
  EXPECT_EQ(a([](Ledger& l) { return l.Lock(); }), std::nullopt);
  const std::optional<batch::ledger::Holder> holder = b([](Ledger& l) { return l.Lock(); });
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->host, "хост-1");
  EXPECT_EQ(holder->osUser, "оператор");
  EXPECT_EQ(holder->pid, 4242);
  // A Runner carries only host, OS user and pid, so the database user has to come from the
  // connection.
  EXPECT_EQ(holder->dbUser, "SYSDBA");
  EXPECT_EQ(holder->since.size(), 19u) << holder->since;
  // A probe sees the same and writes nothing.
  const std::string holders = Value("select count(*) from POPRAVKI_LOCK_HOLDERS");
  ASSERT_TRUE(b([](Ledger& l) { return l.Probe(); }));
  EXPECT_EQ(Value("select count(*) from POPRAVKI_LOCK_HOLDERS"), holders);
  a([](Ledger& l) {
    l.Release();
    return 0;
  });
  EXPECT_EQ(b([](Ledger& l) { return l.Lock(); }), std::nullopt);
  // The roles are now reversed and `a` is the one refused. Should Lock succeed here by mistake,
  // value_or supplies a blank Holder and the comparison fails with a message instead of throwing.
  EXPECT_EQ(a([](Ledger& l) { return l.Lock(); }).value_or(batch::ledger::Holder{}).host, "host-b");
}

TEST_F(LedgerTest, AConnectionClosedWhileItHoldsTheLockEndsTheLockWithIt) {
  Attached a(path), b(path);
  a([](Ledger& l) { return l.Make(); });
  ASSERT_EQ(a([](Ledger& l) { return l.Lock(); }), std::nullopt);
  a.connection().Close();
  EXPECT_EQ(b([](Ledger& l) { return l.Lock(); }), std::nullopt);
  // What was the lock's transaction is gone with its session: releasing it is no fault.
  EXPECT_NO_THROW(a.connection().Run([&](work::Progress&) { a.ledger().Release(); }));
}

// The lines and rows of one script, as a test's expectations spell them.
struct Case {
  const char* name;
  std::vector<std::string> applied;  // the file whose lines 1..done ran
  int done;
  std::vector<std::string> file;  // the file run now
  const char* fileName;
  bool continueFrom, newScript;
  Verdict verdict;
  // The first line still to be run, counted from 1. With all three lines recorded it is 4, one
  // past the end.
  int from;
  const char* reasonHas;
};

// googletest finds this by argument-dependent lookup and prints the case's name in failures;
// without it the struct would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Decisions : public LedgerTest, public testing::WithParamInterface<Case> {};

TEST_P(Decisions, FromTheRowsOfARealLedger) {
  const Case& c = GetParam();
  Attached a(path);
  a([](Ledger& l) { return l.Make(); });
  const batch::ledger::Script before = ScriptOf(c.applied, c.fileName);
  const batch::ledger::Script now = ScriptOf(c.file, c.fileName);
  // Rows of lines run as the batch records them: each in the line's own transaction.
  TSQLQuery query(&a.connection());
  for (int line = 1; line <= c.done; ++line) {
    // The hook captures `line` by reference and runs during ExecSQL in the same turn of the loop,
    // so it records the current number. The statement executed need not be the script's own text,
    // since the row's hashes are taken from `before`.
    query.BeforeCommit = [&](db::Transaction& t) { a.ledger().Record(t, before, line); };
    query.SetSQL("insert into T (ID) values (" + std::to_string(line) + ")");
    query.ExecSQL();
  }
  const batch::ledger::Reading reading = a([&](Ledger& l) {
    // Continuing means handing Read the hash of the script whose rows exist, as the new file's own
    // hash differs once a line is added or changed.
    return l.Read(now, c.continueFrom ? std::optional<std::string>(before.hash) : std::nullopt);
  });
  // Decide needs only the script, the reading and the options, so it is called outside the
  // database thread.
  const Decision decision = batch::ledger::Decide(now, reading, {c.continueFrom, c.newScript});
  EXPECT_EQ(int(decision.verdict), int(c.verdict)) << decision.reason;
  EXPECT_EQ(decision.from, c.from);
  EXPECT_NE(decision.reason.find(c.reasonHas), std::string::npos) << decision.reason;
  // The operator has to be told which earlier script is meant; its hash is the same value the
  // continued cases pass to Read.
  if (c.verdict == Verdict::NeedsAttention && std::string(c.reasonHas) == "earlier") {
    EXPECT_NE(decision.reason.find(before.hash), std::string::npos) << decision.reason;
  }
}

const std::vector<std::string> kThree = {"insert into T values (1)", "update T set ID = 2", "delete from T"};
const std::vector<std::string> kChanged2 = {"insert into T values (1)", "update T set ID = 3",
                                            "delete from T"};
const std::vector<std::string> kGrown = {"insert into T values (1)", "update T set ID = 2", "delete from T",
                                         "insert into T values (4)", "insert into T values (5)"};
const std::vector<std::string> kNextMonth = {"insert into T values (9)", "update T set ID = 2"};

INSTANTIATE_TEST_SUITE_P(
    Table, Decisions,
    testing::Values(
        Case{"NewScript", kThree, 0, kThree, "script.txt", false, false, Verdict::New, 1, ""},
        Case{"AllLines", kThree, 3, kThree, "script.txt", false, false, Verdict::Already, 4, ""},
        Case{"TwoOfThree", kThree, 2, kThree, "script.txt", false, false, Verdict::Resume, 3, ""},
        Case{"NoLine", kThree, 0, kThree, "script.txt", false, false, Verdict::New, 1, ""},
        Case{"Grown", kThree, 3, kGrown, "script.txt", false, false, Verdict::NeedsAttention, 1, "earlier"},
        Case{"GrownContinued", kThree, 3, kGrown, "script.txt", true, false, Verdict::Resume, 4, ""},
        Case{"GrownHalfContinued", kThree, 2, kGrown, "script.txt", true, false, Verdict::Resume, 3, ""},
        Case{"GrownAsNew", kThree, 3, kGrown, "script.txt", false, true, Verdict::New, 1, ""},
        Case{"OtherName", kThree, 3, kGrown, "fix.txt", false, false, Verdict::NeedsAttention, 1, "earlier"},
        Case{"NextMonth", kThree, 3, kNextMonth, "script.txt", false, false, Verdict::New, 1, ""},
        Case{"ChangedLine2", kThree, 3, kChanged2, "script.txt", false, false, Verdict::NeedsAttention, 1,
             "earlier"}),
    [](const auto& row) { return std::string(row.param.name); });

// Rows the batch never writes, put in by hand: a line changed under the same hash, a line the file lacks,
// a gap.
struct HandCase {
  const char* name;
  std::vector<std::pair<int, int>> rows;  // line, and which of the file's lines its hash is (0: another)
  const char* reasonHas;
};

void PrintTo(const HandCase& c, std::ostream* out) { *out << c.name; }

class HandRows : public LedgerTest, public testing::WithParamInterface<HandCase> {};

TEST_P(HandRows, NameTheLineThatNeedsAttention) {
  Attached a(path);
  a([](Ledger& l) { return l.Make(); });
  const batch::ledger::Script script = ScriptOf(kThree);
  {
    // The block closes this connection before the ledger reads the rows.
    testing_support::DirectConnection direct(path);
    for (const auto& [line, of] : GetParam().rows)
      direct.Execute("insert into POPRAVKI_LEDGER (SCRIPT_HASH, LINE_NO, LINE_HASH, APPLIED_AT) values ('" +
                     script.hash + "', " + std::to_string(line) + ", '" +
                     (of ? script.lines[std::size_t(of - 1)] : std::string(64, '0')) +
                     "', current_timestamp)");
  }
  const batch::ledger::Reading reading = a([&](Ledger& l) { return l.Read(script, std::nullopt); });
  const Decision decision = batch::ledger::Decide(script, reading, {});
  EXPECT_EQ(int(decision.verdict), int(Verdict::NeedsAttention));
  EXPECT_NE(decision.reason.find(GetParam().reasonHas), std::string::npos) << decision.reason;
}

INSTANTIATE_TEST_SUITE_P(Table, HandRows,
                         testing::Values(HandCase{"Changed", {{1, 1}, {2, 0}}, "line 2 differs"},
                                         HandCase{"Lacking", {{1, 1}, {2, 2}, {3, 3}, {4, 0}}, "line 4 of"},
                                         HandCase{"Gap", {{1, 1}, {3, 3}}, "line 3 but not line 2"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LedgerTest, ALineAndItsRowCommitTogetherOrNotAtAll) {
  // Makes a second insert of the same ID fail, which is the failing line below.
  Exec("create unique index T_ID on T (ID)");
  Attached a(path);
  a([](Ledger& l) { return l.Make(); });
  const batch::ledger::Script script = ScriptOf({"insert into T values (1)", "insert into T values (1)"});
  TSQLQuery query(&a.connection());
  int line = 0;
  // The number goes up with each call of the hook, not with each ExecSQL.
  query.BeforeCommit = [&](db::Transaction& t) { a.ledger().Record(t, script, ++line); };
  query.SetSQL("insert into T values (1)");
  query.ExecSQL();
  // The line fails: no row.
  query.SetSQL("insert into T values (1)");
  EXPECT_THROW(query.ExecSQL(), EDatabaseError);
  EXPECT_EQ(Value("select list(LINE_NO) from POPRAVKI_LEDGER"), "1");
  // The row fails (line 1 recorded already): the line's own effect goes with it.
  line = 0;
  query.SetSQL("insert into T values (2)");
  EXPECT_THROW(query.ExecSQL(), EDatabaseError);
  EXPECT_EQ(Value("select list(ID) from T"), "1");
  const std::vector<testing_support::Row> rows =
      Rows("select SCRIPT_NAME, HOST, OS_USER, PID, DB_USER, LINE_HASH from POPRAVKI_LEDGER");
  ASSERT_EQ(rows.size(), 1u);
  // Read through a WIN1251 attachment: the Russian names stored as the text they are.
  EXPECT_EQ(rows[0][0], "script.txt");
  EXPECT_EQ(rows[0][1], "\xF5\xEE\xF1\xF2-1");
  EXPECT_EQ(rows[0][2], "\xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0");
  EXPECT_EQ(rows[0][3], "4242");
  EXPECT_EQ(rows[0][4], "SYSDBA");
  // SHA-256 of the bytes "insert into T values (1)", as sha256sum gives it.
  EXPECT_EQ(rows[0][5], "7560d3244f8165caa1ba20388dd68ae2455dae7108744bbaa04476fa1f32a282");
}

// A line that ended the transaction would part its own effect from the row Record adds to that
// transaction. The word counts only as the statement's start, whatever the case, spacing or
// leading comment; inside a literal or a longer name such as commit_log it does not.
TEST(LedgerLines, ThoseThatEndOrStartATransactionAreTold) {
  for (const char* line : {"commit", "COMMIT RETAIN", "  rollback", "rollback to savepoint A",
                           "Set Transaction", "set  transaction read committed", "/* x */ commit work"})
    EXPECT_TRUE(batch::ledger::ControlsTransaction(line)) << line;
  for (const char* line : {"insert into COMMITS values (1)", "update T set C = 'commit'",
                           "set generator G to 1", "select * from rdb$database", "commit_log", ""})
    EXPECT_FALSE(batch::ledger::ControlsTransaction(line)) << line;
}

class ServedLedgerTest : public ServedDatabase {
 protected:
  std::vector<std::string> Schema() const override {
    // Row 100 exists only to be fought over: the test holds it and the holder process waits on it.
    return {"create table T (ID integer)", "insert into T (ID) values (100)"};
  }
};

// A holder in a process of its own (isql-fb), which takes the lock and then waits on the test's row; killed,
// its attachment ends with it and so does the lock.
TEST_F(ServedLedgerTest, AHolderThatIsKilledFreesTheLockAtOnce) {
  {
    // Only makes the tables; the block ends this attachment before the holder starts.
    Attached a(address);
    a([](Ledger& l) { return l.Make(); });
  }
  // The update changes no value, but its open transaction keeps the row locked, so isql's update
  // of row 100 has to wait.
  testing_support::HeldRows row(address, {"update T set ID = ID where ID = 100"}, ServerLogin());
  {
    // Leaving the block closes the stream, so the script is wholly on disk before isql opens it.
    std::ofstream input(dir.file("holder.sql"));
    // Both updates run in one transaction, which is never committed. The first takes the lock row
    // and the second blocks, so isql stays alive with the lock in its hands.
    input << "set autoddl off;\nupdate POPRAVKI_LOCK set TRANSACTION_ID = current_transaction where ID = 1;\n"
             "update T set ID = 101 where ID = 100;\n";
  }
  ChildProcess isql(
      "/usr/bin/isql-fb",
      {"-q", "-user", "SYSDBA", "-password", server.password(), "-i", dir.file("holder.sql"), address},
      dir.path(), {{"LC_ALL", "C.UTF-8"}}, dir.file("isql.txt"));
  Attached b(address);
  // Once the second update is seen under way, the first has finished and the lock is held.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] {
        return testing_support::StatementUnderWay(address, "update T set ID = 101 where ID = 100",
                                                  ServerLogin());
      },
      20s));
  // Only that there is a holder is checked, because isql's script writes no row to
  // POPRAVKI_LOCK_HOLDERS.
  EXPECT_TRUE(b([](Ledger& l) { return l.Probe(); }));
  // SIGKILL cannot be caught, so isql gets no chance to roll back or detach; the server has to
  // notice the lost connection by itself.
  isql.Signal(SIGKILL);
  isql.WaitFor(10s);
  // The server has ended the holder's attachment once it no longer lists it.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] {
        // A new connection for each try: within one transaction the monitoring tables keep showing
        // their first snapshot, and the wait would never see the attachment go.
        return testing_support::DirectConnection(address, ServerLogin())
                   .Value("select count(*) from mon$attachments where mon$remote_pid = " +
                          std::to_string(isql.pid())) == "0";
      },
      20s));
  EXPECT_EQ(b([](Ledger& l) { return l.Lock(); }), std::nullopt);
}

}  // namespace
