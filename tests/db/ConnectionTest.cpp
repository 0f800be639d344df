// What the database sees of the connection's settings, and how statements and queries run on it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DbTestUtil.h"
#include "classlib/Journal.h"
#include "db/ConnectDatabase.h"
#include "db/DatabaseError.h"
#include "texts/SystemTexts.h"

namespace db_test {
namespace {

using testing_support::Row;

// One row of what the engine reports about the attachment and transaction a statement ran in.
struct Probe {
  double half;  // 1/2: 0.5 in dialect 1, 0 in dialect 3
  std::string charset;
  std::string role;
  int isolation;    // mon$isolation_mode: 1 concurrency, 2 read committed with record versions
  int lockTimeout;  // mon$lock_timeout: -1 waits, 0 fails at once
};

constexpr std::string_view kProbe =
    "insert into PROBE select 1/2, "
    "(select c.rdb$character_set_name from mon$attachments a join rdb$character_sets c "
    "on c.rdb$character_set_id = a.mon$character_set_id where a.mon$attachment_id = current_connection), "
    "current_role, t.mon$isolation_mode, t.mon$lock_timeout "
    "from mon$transactions t where t.mon$transaction_id = current_transaction";

// Transactions and statements that attachments other than the asking one (the code under test) hold
// at this moment.
std::string HeldElsewhere(const std::string& path) {
  return testing_support::QueryValue(
      path,
      "select (select count(*) from mon$transactions t join mon$attachments a on a.mon$attachment_id = "
      "t.mon$attachment_id where a.mon$system_flag = 0 and a.mon$attachment_id <> current_connection) || ' "
      "transactions, ' || (select count(*) from mon$statements s join mon$attachments a on "
      "a.mon$attachment_id = s.mon$attachment_id where a.mon$system_flag = 0 and a.mon$attachment_id <> "
      "current_connection) || ' statements' from rdb$database");
}

class Connection : public EmbeddedDatabase {
 protected:
  std::vector<std::string> Schema() const override {
    return {
        "create table PROBE (HALF double precision, CHARSET varchar(63), ROLE_NAME varchar(63), "
        "ISOLATION integer, LOCK_TIMEOUT integer)",
        // The designed parameter set names the role "RoleName"; granting it shows whether it arrives.
        "create role RoleName",
        "grant RoleName to SYSDBA",
    };
  }

  Probe RunProbe() {
    Exec(kProbe);
    const std::vector<Row> rows =
        Rows("select HALF, trim(CHARSET), trim(ROLE_NAME), ISOLATION, LOCK_TIMEOUT from PROBE");
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() != 1) return {};
    const Row& r = rows[0];
    return {std::stod(r[0].value()), r[1].value(), r[2].value(), std::stoi(r[3].value()),
            std::stoi(r[4].value())};
  }
};

struct ProbeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> values;  // set on top of the designed parameter set
  std::string driverName;
  Probe expected;
};
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ParameterSetSeen : public Connection, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ParameterSetSeen, ByTheDatabase) {
  const ProbeCase& c = GetParam();
  for (const auto& [name, value] : c.values) Database.Params.SetValue(name, value);
  if (!c.driverName.empty()) Database.DriverName = c.driverName;
  const Probe seen = RunProbe();
  EXPECT_EQ(seen.half, c.expected.half);
  EXPECT_EQ(seen.charset, c.expected.charset);
  EXPECT_EQ(seen.role, c.expected.role);
  EXPECT_EQ(seen.isolation, c.expected.isolation);
  EXPECT_EQ(seen.lockTimeout, c.expected.lockTimeout);
}

// The designed set: dialect 1, no character set, role RoleName, read committed, waiting on locks.
const Probe kDesigned{0.5, "NONE", "ROLENAME", 2, -1};

Probe With(Probe p, auto Probe::*field, auto value) {
  p.*field = value;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterSetSeen,
    testing::Values(
        ProbeCase{"DesignedSet", {}, "", kDesigned},
        ProbeCase{"DialectThree", {{"SQLDialect", "3"}}, "", With(kDesigned, &Probe::half, 0.0)},
        ProbeCase{"DialectTrimmed", {{"SQLDialect", " 3 "}}, "", With(kDesigned, &Probe::half, 0.0)},
        ProbeCase{"CharsetTrimmed",
                  {{"ServerCharSet", "  win1251 "}},
                  "",
                  With(kDesigned, &Probe::charset, std::string("WIN1251"))},
        ProbeCase{"RoleTrimmed", {{"RoleName", "  RoleName  "}}, "", kDesigned},
        ProbeCase{
            "NoRoleWhenEmpty", {{"RoleName", ""}}, "", With(kDesigned, &Probe::role, std::string("NONE"))},
        ProbeCase{"RepeatableRead",
                  {{"Interbase TransIsolation", "RepeatableRead"}},
                  "",
                  With(kDesigned, &Probe::isolation, 1)},
        ProbeCase{"DirtyReadIsReadCommitted", {{"Interbase TransIsolation", "DirtyRead"}}, "", kDesigned},
        ProbeCase{
            "OtherIsolationIsReadCommitted", {{"Interbase TransIsolation", "Serializable"}}, "", kDesigned},
        ProbeCase{
            "IsolationLineNamedByOtherDriver",
            {{"Interbase TransIsolation", "RepeatableRead"}, {"Other TransIsolation", "repeatableread"}},
            "Other",
            With(kDesigned, &Probe::isolation, 1)},
        ProbeCase{"IsolationLineOfAnotherDriverIgnored",
                  {{"Interbase TransIsolation", "RepeatableRead"}},
                  "Other",
                  kDesigned},
        ProbeCase{"WaitOnLocksAnyCaseTrimmed", {{"WaitOnLocks", " tRUE "}}, "", kDesigned},
        ProbeCase{"NoWaitWhenFalse", {{"WaitOnLocks", "False"}}, "", With(kDesigned, &Probe::lockTimeout, 0)},
        ProbeCase{
            "NoWaitForOtherWords", {{"WaitOnLocks", "yes"}}, "", With(kDesigned, &Probe::lockTimeout, 0)},
        ProbeCase{"NoWaitWhenMissing", {{"WaitOnLocks", ""}}, "", With(kDesigned, &Probe::lockTimeout, 0)}),
    [](const testing::TestParamInfo<ProbeCase>& row) { return std::string(row.param.name); });

// The first statement before any open-database command connects with the designed set, dialect 1; the
// open-database command then reconnects in dialect 3 with WIN1251.
TEST_F(Connection, StatementBeforeConnectDatabaseUsesDesignedSetAndAfterItTheRoutinesSet) {
  const Probe before = RunProbe();
  EXPECT_EQ(before.half, 0.5);
  EXPECT_EQ(before.charset, "NONE");
  Exec("delete from PROBE");

  TJournal log("logscripts.txt");
  ASSERT_TRUE(ConnectDatabase(Database, path, log));
  const Probe after = RunProbe();
  EXPECT_EQ(after.half, 0.0);
  EXPECT_EQ(after.charset, "WIN1251");
  EXPECT_EQ(after.role, "ROLENAME");
  EXPECT_EQ(after.isolation, 2);
  EXPECT_EQ(after.lockTimeout, -1);
}

class Autocommit : public Connection, public testing::WithParamInterface<const char*> {};

// Each statement is committed as it completes, so a failing statement leaves earlier ones in place, and
// another connection sees them at once; with CommitRetain on, the same transaction carries on.
TEST_P(Autocommit, EarlierStatementStaysWhenALaterOneFails) {
  Database.Params.SetValue("CommitRetain", GetParam());
  Exec("insert into N_POPR (KOD_UNIV) values ('first')");
  EXPECT_THROW(Exec("insert into NO_SUCH_TABLE values (1)"), EDatabaseError);
  EXPECT_EQ(Value("select count(*) from N_POPR where KOD_UNIV = 'first'"), "1");
  // The connection is still usable after the failure.
  Exec("insert into N_POPR (KOD_UNIV) values ('third')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), "2");
}

INSTANTIATE_TEST_SUITE_P(CommitRetain, Autocommit, testing::Values("False", "True"));

// With CommitRetain on, the transaction of a statement stays open after its commit and carries the next
// statements; off, nothing stays open between statements.
TEST_F(Connection, CommitRetainKeepsOneTransactionForTheNextStatements) {
  for (const char* retain : {"False", "True"}) {
    SCOPED_TRACE(retain);
    Database.Close();
    Database.Params.SetValue("CommitRetain", retain);
    const std::string expected =
        std::string(retain) == "True" ? "1 transactions, 0 statements" : "0 transactions, 0 statements";
    Exec("insert into N_POPR values ('a')");
    EXPECT_EQ(HeldElsewhere(path), expected);
    Exec("insert into N_POPR values ('b')");
    EXPECT_EQ(HeldElsewhere(path), expected);
  }
  EXPECT_EQ(Value("select count(*) from N_POPR"), "4");
}

struct SelectCase {
  const char* name;
  int rows;  // rows in N_POPR when the select runs
};
void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

class SelectExecuted : public EmbeddedDatabase, public testing::WithParamInterface<SelectCase> {};

// A select is run through a cursor that is closed unread; taken for a singleton it would fail as soon
// as it yields a second row.
TEST_P(SelectExecuted, AndItsRowsDiscarded) {
  testing_support::RunSql(
      path, {"execute block as declare i int = 0; begin while (i < " + std::to_string(GetParam().rows) +
             ") do begin insert into N_POPR values ('row ' || :i); i = i + 1; end end"});
  Exec("select * from N_POPR");
  Exec("select KOD_UNIV, count(*) from N_POPR group by KOD_UNIV");
  Exec("insert into N_POPR (KOD_UNIV) values ('after')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), std::to_string(GetParam().rows + 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SelectExecuted,
                         testing::Values(SelectCase{"NoRow", 0}, SelectCase{"OneRow", 1},
                                         SelectCase{"ManyRows", 5000}),
                         [](const auto& row) { return std::string(row.param.name); });

struct StatementCase {
  const char* name;
  const char* sql;
  const char* count;  // rows in N_POPR afterwards
};
void PrintTo(const StatementCase& c, std::ostream* out) { *out << c.name; }

class OtherStatement : public EmbeddedDatabase, public testing::WithParamInterface<StatementCase> {};

// Statements that are no select still run as the database reports them: one with an output row but no
// cursor, one that ends its own transaction, DDL.
TEST_P(OtherStatement, RunsAndLeavesTheConnectionUsable) {
  Exec(GetParam().sql);
  Exec("insert into N_POPR (KOD_UNIV) values ('next')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OtherStatement,
    testing::Values(StatementCase{"InsertReturning",
                                  "insert into N_POPR (KOD_UNIV) values ('r') returning KOD_UNIV", "2"},
                    StatementCase{"Commit", "commit", "1"}, StatementCase{"Rollback", "rollback", "1"},
                    StatementCase{"Ddl", "create table T_NEW (A integer)", "1"},
                    StatementCase{"ExecuteBlock",
                                  "execute block as begin insert into N_POPR values ('b'); end", "2"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Connection, DatabaseMessageReachesTheCallerUnchanged) {
  try {
    Exec("select * from NO_SUCH_TABLE");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(
        e.Message(),
        "Dynamic SQL Error\n-SQL error code = -204\n-Table unknown\n-NO_SUCH_TABLE\n-At line 1, column 15");
  }
}

// Windows-1251 text reaches a WIN1251 column with the bytes it had, whether the connection names the
// character set (as after the open-database command) or none (the designed set).
TEST_F(Connection, CyrillicBytesArriveUnchanged) {
  std::string text("'У-1 "_w);
  for (int b = 0xC0; b <= 0xFF; ++b) text += char(b);  // А..я
  text += "ЁёЇїЄєІіЎў№«»'"_w;
  const std::string stored = text.substr(1, text.size() - 2);
  for (bool throughRoutine : {false, true}) {
    TJournal log("logscripts.txt");
    if (throughRoutine) {
      ASSERT_TRUE(ConnectDatabase(Database, path, log));
    }
    Exec("delete from N_POPR");
    Exec("insert into N_POPR (KOD_UNIV) values (" + text + ")");
    EXPECT_EQ(Value("select KOD_UNIV from N_POPR"), stored) << (throughRoutine ? "WIN1251" : "NONE");
  }
}

struct CheckCase {
  const char* name;
  std::vector<std::string> rows;
  bool empty;
};
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckQuery : public EmbeddedDatabase, public testing::WithParamInterface<CheckCase> {};

// The correction command's check query: its Cyrillic patterns must match the rows' bytes.
TEST_P(CheckQuery, IsEmptyOnlyWithoutGlobalCorrections) {
  std::vector<std::string> inserts;
  for (const std::string& row : GetParam().rows)
    inserts.push_back("insert into N_POPR (KOD_UNIV) values ('" + row + "')");
  testing_support::RunSql(path, inserts);
  TJournal log("logscripts.txt");
  ASSERT_TRUE(ConnectDatabase(Database, path, log));
  SQLQuery1.SetSQL(texts::kCheckQuery);
  SQLQuery1.Open();
  EXPECT_TRUE(SQLQuery1.Active());
  EXPECT_EQ(SQLQuery1.IsEmpty(), GetParam().empty);
  SQLQuery1.Close();
  EXPECT_FALSE(SQLQuery1.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckQuery,
    testing::Values(CheckCase{"NoRows", {}, true},
                    CheckCase{"OtherRows", {"X-1", std::string("у-1"_w), std::string("Д-1"_w)}, true},
                    CheckCase{"GlobalCorrection", {"X-1", std::string("П-12"_w)}, false}),
    [](const auto& row) { return std::string(row.param.name); });

class QueryLifecycle : public EmbeddedDatabase {
 protected:
  std::vector<std::string> Schema() const override { return {"insert into N_POPR values ('row')"}; }
};

TEST_F(QueryLifecycle, ReplacingTheTextClosesTheOpenQuery) {
  SQLQuery1.SetSQL("select * from N_POPR");
  SQLQuery1.Open();
  EXPECT_FALSE(SQLQuery1.IsEmpty());
  SQLQuery1.SetSQL("select * from RDB$DATABASE");
  EXPECT_FALSE(SQLQuery1.Active());
  EXPECT_EQ(SQLQuery1.SQL(), "select * from RDB$DATABASE\r\n");
  EXPECT_TRUE(Database.Connected());
  EXPECT_EQ(HeldElsewhere(path), "0 transactions, 0 statements");
}

TEST_F(QueryLifecycle, DisconnectClosesTheQueryFirst) {
  SQLQuery1.SetSQL("select * from N_POPR");
  SQLQuery1.Open();
  Database.Close();
  EXPECT_FALSE(SQLQuery1.Active());
  EXPECT_FALSE(Database.Connected());
  EXPECT_EQ(HeldElsewhere(path), "0 transactions, 0 statements");
}

TEST_F(QueryLifecycle, OpenQueryHoldsItsRowsUntilClosed) {
  SQLQuery1.SetSQL("select * from N_POPR");
  SQLQuery1.Open();
  EXPECT_EQ(HeldElsewhere(path), "1 transactions, 1 statements");
  SQLQuery1.Close();
  EXPECT_TRUE(Database.Connected());  // KeepConnection: the connection outlives the query
  EXPECT_EQ(HeldElsewhere(path), "0 transactions, 0 statements");
}

TEST_F(QueryLifecycle, OpeningAStatementWithoutRowsFailsWithoutRunningIt) {
  SQLQuery1.SetSQL("insert into N_POPR (KOD_UNIV) values ('x')");
  EXPECT_THROW(SQLQuery1.Open(), EDatabaseError);
  EXPECT_FALSE(SQLQuery1.Active());
  EXPECT_EQ(Value("select count(*) from N_POPR"), "1");  // the schema's row only
}

}  // namespace
}  // namespace db_test
