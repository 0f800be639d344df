// popravki-batch --ledger as the operator runs it: the real executable on real databases, embedded and on
// a private server, killed and run again, two at once, with scripts changed between runs; the ledger's
// rows and the lines' effects read back from the databases.
#include <signal.h>

#include "BatchProcess.h"
#include "LedgerCutRelay.h"

namespace batch_test {
namespace {

const char* const kFrom = R"(.result + " " + ((.from // 0)|tostring) + " " + (.statements|tostring))";

// T's IDs in order, each as many times as it is there.
std::string Ids(const std::string& database, const Login& login = {}) {
  return QueryValue(database, "select coalesce(list(ID, ','), '') from (select ID from T order by ID)",
                    login);
}

// The attachments of the process `pid` to `database` have ended on its server.
bool Detached(const std::string& database, const Login& login, pid_t pid) {
  return QueryValue(database,
                    "select count(*) from mon$attachments where mon$remote_pid = " + std::to_string(pid),
                    login) == "0";
}

class LedgerBatch : public BatchTest {
 protected:
  Result Run(const std::vector<std::string>& args) { return RunBatch(dir, args); }
};

TEST_F(LedgerBatch, ARunRecordsEachLineAndTheSameRunAgainIsAlready) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1), InsertLine(2), InsertLine(3)});
  const Result first = Run({"--ledger", "--json", "--script", "fix.txt", "a.gdb"});
  ASSERT_EQ(first.status, std::optional<int>(0)) << first.err;
  EXPECT_EQ(Jq(dir, first.out, kFrom), "applied 1 3\n");
  EXPECT_NE(first.err.find("POPRAVKI_LEDGER"), std::string::npos) << first.err;
  EXPECT_EQ(QueryValue(dir.file("a.gdb"),
                       "select list(LINE_NO) from (select LINE_NO from POPRAVKI_LEDGER "
                       "order by LINE_NO)"),
            "1,2,3");
  const Result again = Run({"--ledger", "--json", "--script", "fix.txt", "a.gdb"});
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, kFrom), "already 0 0\n");
  EXPECT_EQ(again.err.find("POPRAVKI_LEDGER"), std::string::npos) << again.err;
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3");
}

TEST_F(LedgerBatch, AChangedLine2NeedsAttentionAndRunsNothing) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1), InsertLine(2), InsertLine(3)});
  ASSERT_EQ(Run({"--ledger", "--script", "fix.txt", "a.gdb"}).status, std::optional<int>(0));
  Script("fix.txt", {InsertLine(1), InsertLine(20), InsertLine(3), InsertLine(4)});
  // The same name and first line, another file: asked about, not guessed.
  const Result changed = Run({"--ledger", "--json", "--script", "fix.txt", "a.gdb"});
  ASSERT_EQ(changed.status, std::optional<int>(1)) << changed.err;
  EXPECT_EQ(Jq(dir, changed.out, ".result"), "needs-attention\n");
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3");
  // Continued from the earlier script, it stops at the line that differs: line 2 runs, and line 3 again.
  const std::string earlier = Jq(dir, changed.out, ".reason | capture(\"(?<h>[0-9a-f]{64})\").h");
  ASSERT_EQ(earlier.size(), 65u) << changed.out;
  const Result continued =
      Run({"--ledger", "--json", "--continue-from", earlier.substr(0, 64), "--script", "fix.txt", "a.gdb"});
  ASSERT_EQ(continued.status, std::optional<int>(0)) << continued.err;
  EXPECT_EQ(Jq(dir, continued.out, kFrom), "resumed 2 3\n");
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3,3,4,20");
}

TEST_F(LedgerBatch, AScriptGrownByTwoLinesIsContinuedOnlyWhenTheOperatorSaysSo) {
  MakeBase("a.gdb");
  Script("script.txt", {InsertLine(1), InsertLine(2), InsertLine(3)});
  ASSERT_EQ(Run({"--ledger", "-2", "a.gdb"}).status, std::optional<int>(0));
  Script("script.txt", {InsertLine(1), InsertLine(2), InsertLine(3), InsertLine(4), InsertLine(5)});
  const Result asked = Run({"--ledger", "--json", "-2", "a.gdb"});
  ASSERT_EQ(asked.status, std::optional<int>(1)) << asked.err;
  EXPECT_EQ(
      Jq(dir, asked.out, ".result + \" \" + (.reason | test(\"--continue-from [0-9a-f]{64}\") | tostring)"),
      "needs-attention true\n");
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3");
  const std::string earlier = Jq(dir, asked.out, ".reason | capture(\"(?<h>[0-9a-f]{64})\").h").substr(0, 64);
  const Result grown = Run({"--ledger", "--json", "--continue-from", earlier, "-2", "a.gdb"});
  ASSERT_EQ(grown.status, std::optional<int>(0)) << grown.err;
  EXPECT_EQ(Jq(dir, grown.out, kFrom), "resumed 4 2\n");
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3,4,5");
  // Next month's script begins otherwise: from line 1, nothing asked.
  Script("script.txt", {InsertLine(6), InsertLine(7)});
  const Result next = Run({"--ledger", "--json", "-2", "a.gdb"});
  ASSERT_EQ(next.status, std::optional<int>(0)) << next.err;
  EXPECT_EQ(Jq(dir, next.out, kFrom), "applied 1 2\n");
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3,4,5,6,7");
}

TEST_F(LedgerBatch, AHalfAppliedScript1IsResumedNotTakenForAlready) {
  MakeBase("a.gdb");
  // Line 1 adds the correction the check query looks for ('П-1'); line 2 fails: U is missing.
  Script("script1.txt", {"insert into N_POPR (KOD_UNIV) values ('\xCF-1')", "insert into U (ID) values (2)"});
  const Result half = Run({"--ledger", "--json", "-1", "a.gdb"});
  ASSERT_EQ(half.status, std::optional<int>(1)) << half.err;
  EXPECT_EQ(Jq(dir, half.out, ".result + \" \" + (.line|tostring)"), "failed 2\n");
  RunSql(dir.file("a.gdb"), {"create table U (ID integer)"});
  const Result rest = Run({"--ledger", "--json", "-1", "a.gdb"});
  ASSERT_EQ(rest.status, std::optional<int>(0)) << rest.err;
  EXPECT_EQ(Jq(dir, rest.out, kFrom), "resumed 2 1\n");
  // The log counts the script's lines, as the window does, whatever the run started at.
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  EXPECT_EQ(log.substr(log.size() - kProcessed.size() - 3), kProcessed + "2\r\n") << log;
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select count(*) from N_POPR"), "1");
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select count(*) from U"), "1");
}

TEST_F(LedgerBatch, DdlLinesAndLinesUsingWhatTheyMade) {
  MakeBase("a.gdb");
  Script("fix.txt", {"create table X (A integer)", "alter table X add B varchar(10)",
                     "insert into X (A, B) values (1, 'b')", "create index X_B on X (B)",
                     "update X set B = 'c' where B = 'b'"});
  const Result r = Run({"--ledger", "--json", "--script", "fix.txt", "a.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kFrom), "applied 1 5\n");
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select A || B from X"), "1c");
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select count(*) from POPRAVKI_LEDGER"), "5");
}

TEST_F(LedgerBatch, LinesThatEndOrStartATransactionAreRefusedBeforeAnyDatabase) {
  MakeBase("a.gdb");
  for (const char* line : {"commit", "rollback", "set transaction", "commit retain"}) {
    Script("fix.txt", {InsertLine(1), line});
    const Result r = Run({"--ledger", "--json", "--script", "fix.txt", "a.gdb"});
    EXPECT_EQ(r.status, std::optional<int>(2)) << line;
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Ids(dir.file("a.gdb")), "");
  EXPECT_EQ(QueryValue(dir.file("a.gdb"),
                       "select count(*) from rdb$relations where rdb$relation_name "
                       "starting 'POPRAVKI_'"),
            "0");
  // Without the ledger such a line is the script's own business.
  Script("fix.txt", {InsertLine(1), "commit"});
  EXPECT_EQ(Run({"--script", "fix.txt", "a.gdb"}).status, std::optional<int>(0));
}

TEST_F(LedgerBatch, CheckReadsTheLedgerAndWritesNothing) {
  MakeBase("a.gdb");
  MakeBase("b.gdb", {"create table U (ID integer)"});
  MakeBase("c.gdb");
  Script("fix.txt", {InsertLine(1), "insert into U (ID) values (2)", InsertLine(3)});
  ASSERT_EQ(Run({"--ledger", "--script", "fix.txt", "a.gdb", "b.gdb"}).status, std::optional<int>(1));
  const std::string rows = QueryValue(dir.file("a.gdb"), "select count(*) from POPRAVKI_LEDGER");
  const Result check =
      Run({"--check", "--ledger", "--json", "--script", "fix.txt", "a.gdb", "b.gdb", "c.gdb"});
  ASSERT_EQ(check.status, std::optional<int>(0)) << check.err;
  EXPECT_EQ(Jq(dir, check.out, ".database + \" \" + .result + \" \" + ((.from // 0)|tostring)"),
            "a.gdb would-run 2\nb.gdb already 0\nc.gdb would-run 1\n");
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select count(*) from POPRAVKI_LEDGER"), rows);
  EXPECT_EQ(QueryValue(dir.file("c.gdb"),
                       "select count(*) from rdb$relations where rdb$relation_name "
                       "starting 'POPRAVKI_'"),
            "0");
}

TEST_F(LedgerBatch, HistoryShowsWhatTheLedgerHoldsPerScript) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1), InsertLine(2)});
  Script("more.txt", {InsertLine(3)});
  ASSERT_EQ(Run({"--ledger", "--script", "fix.txt", "a.gdb"}).status, std::optional<int>(0));
  ASSERT_EQ(Run({"--ledger", "--script", "more.txt", "a.gdb"}).status, std::optional<int>(0));
  const Result r = Run({"--history", "--ledger", "--json", "a.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  // The two runs began at one fixed clock: which came last is not the test's point.
  std::string listed = Jq(
      dir, r.out, ".database + \" \" + .name + \" \" + (.lines|tostring) + \" \" + (.hash|length|tostring)");
  EXPECT_TRUE(listed == "a.gdb more.txt 1 64\na.gdb fix.txt 2 64\n" ||
              listed == "a.gdb fix.txt 2 64\na.gdb more.txt 1 64\n")
      << listed;
  EXPECT_EQ(Ids(dir.file("a.gdb")), "1,2,3");
  // On no terminal, the table: a line naming the database, then a script a line.
  const Result table = Run({"--history", "--ledger", "a.gdb"});
  ASSERT_EQ(table.status, std::optional<int>(0)) << table.err;
  EXPECT_EQ(table.out.substr(0, 6), "a.gdb\n") << table.out;
  EXPECT_NE(table.out.find("  fix.txt   2      2027-01-09 10:00:00  2027-01-09 10:00:00  "),
            std::string::npos)
      << table.out;
}

TEST_F(LedgerBatch, ADatabaseWhereTheTablesCannotBeMadeFailsWithTheEnginesReasonNothingRun) {
  MakeBase("ro.gdb");
  ASSERT_EQ(std::system(("gfix -mode read_only '" + dir.file("ro.gdb") + "' >/dev/null 2>&1").c_str()), 0);
  Script("fix.txt", {InsertLine(1)});
  const Result r = Run({"--ledger", "--json", "--script", "fix.txt", "ro.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(
      Jq(dir, r.out,
         ".result + \" \" + (.statements|tostring) + \" \" + (.reason | test(\"read-only\") | tostring)"),
      "failed 0 true\n");
}

// The link cut after line 2's commit reached the server and before its answer came back: the run cannot
// know whether line 2 committed; its row, committed with it, tells the next run.
TEST_F(LedgerBatch, ALinkCutBetweenALinesCommitAndItsAnswerLeavesThatLineToItsRow) {
  MakeBase("c.gdb");
  PrivateServer server("tarnwheel", "WireCrypt = Disabled\n");
  LedgerCutRelay relay(server.port(), InsertLine(2));
  const std::string direct = server.Address(dir.file("c.gdb"));
  const Login login{"SYSDBA", server.password()};
  const std::map<std::string, std::string> env{{"ISC_PASSWORD", server.password()}};
  Script("fix.txt", {InsertLine(1), InsertLine(2), InsertLine(3)});
  Batch cutOff(dir,
               {"--ledger", "--json", "--script", "fix.txt",
                "127.0.0.1/" + std::to_string(relay.port()) + ":" + dir.file("c.gdb")},
               env);
  const Result cut = cutOff.Wait();
  ASSERT_TRUE(relay.Cut()) << cut.err;
  EXPECT_EQ(cut.status, std::optional<int>(1)) << cut.err;
  EXPECT_EQ(Jq(dir, cut.out, ".result + \" \" + (.line|tostring)"), "failed 2\n");
  EXPECT_EQ(Ids(direct, login), "1,2");  // the server did commit it
  // The server ends the cut attachment, and its lock with it.
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return Detached(direct, login, cutOff.process().pid()); }, 20s));
  const Result rerun = RunBatch(dir, {"--ledger", "--json", "--script", "fix.txt", direct}, env);
  ASSERT_EQ(rerun.status, std::optional<int>(0)) << rerun.err;
  EXPECT_EQ(Jq(dir, rerun.out, kFrom), "resumed 3 1\n");
  EXPECT_EQ(Ids(direct, login), "1,2,3");
}

class ServedLedgerBatch : public ServerBatch {
 protected:
  std::string At() const { return ServerBatch::At("h1.gdb"); }
  // The attachments of the process `pid` have ended on the server.
  bool Detached(pid_t pid) const {
    return QueryValue(At(),
                      "select count(*) from mon$attachments where mon$remote_pid = " + std::to_string(pid),
                      Sysdba()) == "0";
  }
};

TEST_F(ServedLedgerBatch, KilledWhileLine3WaitsTheRerunResumesAtLine3) {
  Script("fix.txt", {InsertLine(1), InsertLine(2), HeldLine(), InsertLine(4)});
  HeldLineLock held(At(), Sysdba());
  // The state's last entry is then "started": the ledger, not the state, says where to go on.
  const std::vector<std::string> args{"--ledger", "--json",  "--state", "state.jsonl",
                                      "--script", "fix.txt", At()};
  Batch batch(dir, args, Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At(), Sysdba()));
  batch.process().Signal(SIGKILL);
  batch.Wait();
  held.Rollback();
  // The server ends the killed holder's attachment, and its lock with it.
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return Detached(batch.process().pid()); }, 20s));
  const Result rerun = Batch(dir, args, Password()).Wait();
  ASSERT_EQ(rerun.status, std::optional<int>(0)) << rerun.err;
  EXPECT_EQ(Jq(dir, rerun.out, kFrom), "resumed 3 2\n");
  EXPECT_EQ(Ids(At(), Sysdba()), "1,2,4,100");
}

TEST_F(ServedLedgerBatch, TwoBatchesAtOnceOneIsBusyNamingTheOtherAndTheScriptRunsOnce) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At(), Sysdba());
  Batch first(dir, {"--ledger", "--json", "--script", "fix.txt", At()}, Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At(), Sysdba()));
  // From a folder of its own, as another machine's run would be.
  WorkDir other;
  WriteBytes(other.file("fix.txt"), ReadBytes(dir.file("fix.txt")));
  const Result second = Batch(other, {"--ledger", "--json", "--script", "fix.txt", At()}, Password()).Wait();
  EXPECT_EQ(second.status, std::optional<int>(1)) << second.err;
  EXPECT_EQ(Jq(dir, second.out,
               ".result + \" \" + (.reason | test(\"process " + std::to_string(first.process().pid()) +
                   " \") | tostring)"),
            "busy true\n");
  held.Rollback();
  const Result done = first.Wait();
  ASSERT_EQ(done.status, std::optional<int>(0)) << done.err;
  EXPECT_EQ(Ids(At(), Sysdba()), "1,2,100");
  // Its holder gone, the next run takes the lock at once and finds everything applied.
  const Result after = Batch(dir, {"--ledger", "--json", "--script", "fix.txt", At()}, Password()).Wait();
  ASSERT_EQ(after.status, std::optional<int>(0)) << after.err;
  EXPECT_EQ(Jq(dir, after.out, ".result"), "already\n");
}

}  // namespace
}  // namespace batch_test
