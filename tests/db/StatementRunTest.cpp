// How many times a line runs, whichever way the database layer sends it, and what a failing line reports.
// A sequence is the witness: gen_id is not undone by a rollback, so a run that was rolled back still
// shows in it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DbTestUtil.h"
#include "db/DatabaseError.h"

namespace db_test {
namespace {

// One table updated in place, one inserted into, and a sequence that every run of every case advances.
const std::vector<std::string> kRunsSchema = {
    "create sequence RUNS",
    "create table T (X integer)",
    "insert into T values (0)",
    "create table A (Y integer)",
    "create trigger T_RUNS for T after update as declare n bigint; begin n = gen_id(RUNS, 1); end",
    "create procedure P returns (R integer) as begin insert into A values (gen_id(RUNS, 1)); R = 1; end",
};

// X of T, the rows of A and the sequence, as "X=0 A=0 RUNS=0".
constexpr const char* kState =
    "select 'X=' || (select X from T) || ' A=' || (select count(*) from A) || ' RUNS=' || gen_id(RUNS, 0) "
    "from rdb$database";

struct RunCase {
  const char* name;
  const char* sql;
  const char* state;  // kState afterwards
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunsOnce : public EmbeddedDatabase,
                 public testing::WithParamInterface<std::tuple<RunCase, const char*>> {
 protected:
  std::vector<std::string> Schema() const override { return kRunsSchema; }
};

// Statements with an output row run once and keep their effect. A select and "execute block returns" are
// opened and closed unread: their body waits for a fetch that never comes, so they change nothing, and a
// try that ran them before the run that counts would show in the sequence.
TEST_P(RunsOnce, AndTheNextLineRunsAfterIt) {
  const auto& [c, retain] = GetParam();
  Database.Params.SetValue("CommitRetain", retain);
  Exec(c.sql);
  EXPECT_EQ(Value(kState), c.state);
  Exec("insert into N_POPR values ('next')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RunsOnce,
    testing::Combine(
        testing::Values(
            RunCase{"UpdateReturning", "update T set X = X + 1 returning X", "X=1 A=0 RUNS=1"},
            RunCase{"InsertReturning", "insert into A values (gen_id(RUNS, 1)) returning Y",
                    "X=0 A=1 RUNS=1"},
            RunCase{"ExecuteProcedureWithOutput", "execute procedure P", "X=0 A=1 RUNS=1"},
            RunCase{"Update", "update T set X = X + 1", "X=1 A=0 RUNS=1"},
            RunCase{"ExecuteBlock", "execute block as begin insert into A values (gen_id(RUNS, 1)); end",
                    "X=0 A=1 RUNS=1"},
            RunCase{"ExecuteBlockReturns",
                    "execute block returns (R integer) as begin insert into A values (gen_id(RUNS, 1)); "
                    "R = 1; suspend; end",
                    "X=0 A=0 RUNS=0"},
            RunCase{"ExecuteBlockReturnsWithoutSuspend",
                    "execute block returns (R integer) as begin insert into A values (gen_id(RUNS, 1)); "
                    "R = 1; end",
                    "X=0 A=0 RUNS=0"},
            RunCase{"SelectAdvancingTheSequence", "select gen_id(RUNS, 1) from rdb$database",
                    "X=0 A=0 RUNS=0"}),
        testing::Values("False", "True")),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + "_CommitRetain" + std::get<1>(row.param);
    });

struct TransactionCase {
  const char* name;
  const char* sql;
  const char* retain;  // CommitRetain
  const char* gap;     // transactions started from the line before it to the line after it
};
void PrintTo(const TransactionCase& c, std::ostream* out) { *out << c.name << "_CommitRetain" << c.retain; }

class TransactionsOfALine : public EmbeddedDatabase, public testing::WithParamInterface<TransactionCase> {
 protected:
  std::vector<std::string> Schema() const override {
    return {"create table TX (LINE integer, TRANSACTION_ID bigint)", "create table Q (A integer)",
            "insert into Q values (1)", "insert into Q values (2)"};
  }
};

// A line runs in one transaction, a select and "execute block returns" too: the engine's refusal of the
// first try leaves that transaction as it was, and the line is run in it. The lines around it write the
// number of their own transaction; with nothing else attached, the database numbers transactions one
// after another, so the gap between them counts the transactions begun from the first to the last line.
// With CommitRetain on, each commit keeps the context and moves it on to a new number only when the line
// wrote something: a line that reads adds nothing to the gap, and would add one if it began a transaction.
TEST_P(TransactionsOfALine, IsOneTransactionWhateverItsKind) {
  Database.Params.SetValue("CommitRetain", GetParam().retain);
  Exec("insert into TX values (1, current_transaction)");
  Exec(GetParam().sql);
  Exec("insert into TX values (3, current_transaction)");
  EXPECT_EQ(Value("select (select TRANSACTION_ID from TX where LINE = 3) - (select TRANSACTION_ID from TX "
                  "where LINE = 1) from rdb$database"),
            GetParam().gap);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TransactionsOfALine,
    testing::Values(
        TransactionCase{"Insert", "insert into Q values (3)", "False", "2"},
        TransactionCase{"Select", "select A from Q", "False", "2"},
        TransactionCase{
            "ExecuteBlockReturns",
            "execute block returns (R integer) as begin for select A from Q into R do suspend; end", "False",
            "2"},
        TransactionCase{"Insert", "insert into Q values (3)", "True", "2"},
        TransactionCase{"Select", "select A from Q", "True", "1"},
        TransactionCase{
            "ExecuteBlockReturns",
            "execute block returns (R integer) as begin for select A from Q into R do suspend; end", "True",
            "1"}),
    [](const auto& row) { return std::string(row.param.name) + "_CommitRetain" + row.param.retain; });

struct FailCase {
  const char* name;
  const char* sql;
  const char* message;  // the engine's text, as the caller gets it
  const char* runs;     // the sequence afterwards: what ran before the failure, once
};
void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

class FailingLine : public EmbeddedDatabase, public testing::WithParamInterface<FailCase> {
 protected:
  std::vector<std::string> Schema() const override {
    return {
        "insert into N_POPR values ('one')", "insert into N_POPR values ('two')", "create sequence RUNS",
        "create trigger N_POPR_RUNS for N_POPR after update as declare n bigint; begin n = gen_id(RUNS, 1); "
        "end"};
  }
};

// A line that fails reports the engine's own text, changes nothing, is not tried again, and leaves the
// connection usable.
TEST_P(FailingLine, ReportsTheEnginesTextAndChangesNothing) {
  try {
    Exec(GetParam().sql);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), GetParam().message);
  }
  EXPECT_EQ(Value("select list(KOD_UNIV) from N_POPR"), "one,two");
  EXPECT_EQ(Value("select gen_id(RUNS, 0) from rdb$database"), GetParam().runs);
  Exec("insert into N_POPR values ('three')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), "3");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FailingLine,
    testing::Values(
        FailCase{"UnknownTable", "insert into NO_SUCH_TABLE values (1)",
                 "Dynamic SQL Error\n-SQL error code = -204\n-Table unknown\n-NO_SUCH_TABLE\n-At line 1, "
                 "column 13",
                 "0"},
        FailCase{"Blanks", "   ",
                 "Dynamic SQL Error\n-SQL error code = -104\n-Unexpected end of command - line 1, column 1",
                 "0"},
        FailCase{"QuestionMark", "insert into N_POPR values (?)",
                 "Dynamic SQL Error\n-SQLDA error\n-No SQLDA for input values provided", "0"},
        FailCase{"SelectWithQuestionMark", "select * from N_POPR where KOD_UNIV = ?",
                 "Dynamic SQL Error\n-SQLDA error\n-No SQLDA for input values provided", "0"},
        FailCase{"ReturningOfTwoRows", "update N_POPR set KOD_UNIV = KOD_UNIV || 'x' returning KOD_UNIV",
                 "multiple rows in singleton select", "0"},
        FailCase{"SetTransaction", "set transaction",
                 "invalid transaction handle (expecting explicit transaction start)", "0"},
        FailCase{
            "ErrorInsideTheBlock",
            "execute block as declare n integer; begin insert into N_POPR values ('x'); n = gen_id(RUNS, 1); "
            "execute statement 'select 1 from rdb$database'; end",
            "Output parameters mismatch\n-At block line: 1, col: 97", "1"}),
    [](const auto& row) { return std::string(row.param.name); });

class LinesInARow : public EmbeddedDatabase {};

// Each line is committed before the next is sent: a table made by one line takes rows at the next, and
// a COMMIT or ROLLBACK line ends the transaction it ran in and nothing more.
TEST_F(LinesInARow, DdlThenDmlOnTheNewTableThenCommitAndRollbackLines) {
  for (const char* line : {"create table T_NEW (A integer)", "insert into T_NEW values (1)", "commit",
                           "insert into T_NEW values (2)", "rollback", "alter table T_NEW add B integer",
                           "update T_NEW set B = A"})
    Exec(line);
  EXPECT_EQ(Value("select list(A || '/' || B) from (select A, B from T_NEW order by A)"), "1/1,2/2");
}

class RunsOnceServed : public testing_support::ServedDatabase {
 protected:
  std::vector<std::string> Schema() const override { return kRunsSchema; }
  std::string ServedValue(const std::string& sql) const {
    return testing_support::QueryValue(address, sql, ServerLogin());
  }
};

// The same over the network: the server's answer to a statement it will not run without room for its
// output is recognised, and the statement then runs the other way, once.
TEST_F(RunsOnceServed, EveryKindRunsOnceOverTheNetwork) {
  Exec("select gen_id(RUNS, 1) from rdb$database");
  EXPECT_EQ(ServedValue(kState), "X=0 A=0 RUNS=0");
  Exec("update T set X = X + 1 returning X");
  EXPECT_EQ(ServedValue(kState), "X=1 A=0 RUNS=1");
  Exec("execute procedure P");
  EXPECT_EQ(ServedValue(kState), "X=1 A=1 RUNS=2");
  Exec(
      "execute block returns (R integer) as begin insert into A values (gen_id(RUNS, 1)); R = 1; suspend; "
      "end");
  EXPECT_EQ(ServedValue(kState), "X=1 A=1 RUNS=2");
  Exec("insert into A values (gen_id(RUNS, 1))");
  EXPECT_EQ(ServedValue(kState), "X=1 A=2 RUNS=3");
}

}  // namespace
}  // namespace db_test
