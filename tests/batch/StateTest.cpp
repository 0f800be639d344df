// The state of a rollout across runs of popravki-batch, as the operator meets it: a kill in the middle
// of a statement, two runs at once, one database named in other ways, a state rewritten by a JSON tool
// or made for another script. Every line's effect is read back from the databases: exactly once, or the
// database needs attention where the state cannot know.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchProcess.h"

namespace {

using namespace batch_test;

// The state's outcomes, a line each: "database result".
const char* const kEnded = R"(select(.entry == "ended") | .database + " " + .result)";

TEST_F(BatchTest, AFileNamedAnotherWayInALaterRunIsSkippedAndAnotherFileAtItsPathNeedsAttention) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1)});
  ASSERT_EQ(RunBatch(dir, {"--state", "state.jsonl", "--script", "fix.txt", "a.gdb"}).status, 0);
  ASSERT_EQ(::symlink(dir.file("a.gdb").c_str(), dir.file("link.gdb").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
  for (const std::string& name :
       {std::string("./a.gdb"), std::string("link.gdb"), std::string("sub/../a.gdb"),
        "../" + folder + "/a.gdb", dir.file("a.gdb")}) {
    // The script named another way is the same script.
    const Result r = RunBatch(dir, {"--json", "--state", "state.jsonl", "--script", "./fix.txt", name});
    EXPECT_EQ(r.status, std::optional<int>(0)) << name << r.err;
    EXPECT_EQ(Jq(dir, r.out, kSummary), name + " skipped 0 0\n");
  }
  EXPECT_EQ(Count(dir.file("a.gdb")), "1");

  // A restore puts another file (another inode) at the same path: not a new database.
  WriteBytes(dir.file("restored.gdb"), ReadBytes(dir.file("a.gdb")));
  ASSERT_EQ(std::rename(dir.file("restored.gdb").c_str(), dir.file("a.gdb").c_str()), 0);
  const Result restored = RunBatch(dir, {"--json", "--state", "state.jsonl", "--script", "fix.txt", "a.gdb"});
  EXPECT_EQ(restored.status, std::optional<int>(1)) << restored.err;
  EXPECT_EQ(Jq(dir, restored.out, ".result + \" \" + (.reason | test(\"not the one recorded\") | tostring)"),
            "needs-attention true\n");
  EXPECT_EQ(Count(dir.file("a.gdb")), "1");
}

TEST_F(BatchTest, AStateRewrittenByAJsonToolIsReadAsWritten) {
  // The fixture's own client reads these names in LC_CTYPE's code set too.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::string cyrillic = "\xD0\xB6.gdb";  // "ж.gdb": jq -a writes it as \u0436
  MakeBase(cyrillic);
  MakeBase("b.gdb");
  Script("fix.txt", {InsertLine(1)});
  const std::vector<std::string> args{"--json",  "--state", "state.jsonl", "--script",
                                      "fix.txt", cyrillic,  "b.gdb"};
  ASSERT_EQ(RunBatch(dir, args).status, std::optional<int>(0));
  const std::string rewrite =
      "cd '" + dir.path() +
      "' && jq -c -a . state.jsonl | sed 's/\":/\": /g; s/,\"/, \"/g' > tool.jsonl && "
      "grep -q 'u0436' tool.jsonl && mv tool.jsonl state.jsonl";
  ASSERT_EQ(std::system(rewrite.c_str()), 0);
  const Result again = RunBatch(dir, args);
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, kSummary), cyrillic + " skipped 0 0\nb.gdb skipped 0 0\n");
  EXPECT_EQ(Count(dir.file(cyrillic)), "1");
  EXPECT_EQ(Count(dir.file("b.gdb")), "1");
  std::setlocale(LC_CTYPE, before.c_str());
}

struct BadState {
  const char* name;
  std::string line;
  const char* reason;
};
void PrintTo(const BadState& b, std::ostream* out) { *out << b.name; }

class StateRefusal : public BatchTest, public ::testing::WithParamInterface<BadState> {};

TEST_P(StateRefusal, EndsWithStatusTwoNamingTheLineBeforeAnyDatabase) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1)});
  WriteBytes(dir.file("state.jsonl"), "\n" + GetParam().line + "\n");
  const Result r = RunBatch(dir, {"--json", "--state", "state.jsonl", "--script", "fix.txt", "a.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(std::string("state.jsonl, line 2: ") + GetParam().reason), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir.file("logscripts.txt")));
  EXPECT_EQ(Count(dir.file("a.gdb")), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateRefusal,
    ::testing::Values(BadState{"CutShort", R"({"entry":"ended","database":"a.gdb",)", "not JSON"},
                      BadState{"BadEscape", R"({"database":"x\uzzzz1","result":"applied"})", "not JSON"},
                      // The line an earlier version wrote, without the script.
                      BadState{"NoScript", R"({"database":"a.gdb","result":"applied"})",
                               "a result written by an earlier popravki-batch"},
                      BadState{"NotAnObject", R"(["a.gdb","applied"])", "not an entry"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BatchTest, AStateOfAnotherScriptIsRefusedNamingBoth) {
  MakeBase("a.gdb");
  Script("fix-may.txt", {InsertLine(1)});
  Script("fix-june.txt", {InsertLine(2)});
  ASSERT_EQ(RunBatch(dir, {"--state", "state.jsonl", "--script", "fix-may.txt", "a.gdb"}).status, 0);
  const Result r = RunBatch(dir, {"--json", "--state", "state.jsonl", "--script", "fix-june.txt", "a.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("fix-may.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fix-june.txt"), std::string::npos) << r.err;
  EXPECT_EQ(QueryValue(dir.file("a.gdb"), "select list(ID) from T"), "1");
}

TEST_F(BatchTest, ACheckAfterAFinishedRolloutSucceeds) {
  MakeBase("a.gdb");
  MakeBase("b.gdb");
  Script("fix.txt", {InsertLine(1)});
  ASSERT_EQ(RunBatch(dir, {"--state", "state.jsonl", "--script", "fix.txt", "a.gdb"}).status, 0);
  const Result r =
      RunBatch(dir, {"--check", "--json", "--state", "state.jsonl", "--script", "fix.txt", "a.gdb", "b.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), "a.gdb skipped 0 0\nb.gdb would-run 0 0\n");
  EXPECT_EQ(Count(dir.file("b.gdb")), "0");
}

// Nothing of the script can have taken effect where line 1 was refused or the database never answered:
// the next run runs them without --retry.
TEST_F(BatchTest, ADatabaseThatTookNoLineRunsAgainWithoutRetry) {
  MakeBase("n1.gdb");  // no U yet: line 1 is refused
  Script("fix.txt", {"insert into U (ID) values (1)", InsertLine(2)});
  const std::vector<std::string> args{"--json",  "--state", "state.jsonl", "--script",
                                      "fix.txt", "n1.gdb",  "n2.gdb"};
  const Result first = RunBatch(dir, args);
  ASSERT_EQ(first.status, std::optional<int>(1)) << first.err;
  EXPECT_EQ(Jq(dir, first.out, kSummary), "n1.gdb failed 0 1\nn2.gdb unreachable 0 0\n");
  RunSql(dir.file("n1.gdb"), {"create table U (ID integer)"});
  MakeBase("n2.gdb", {"create table U (ID integer)"});
  const Result second = RunBatch(dir, args);
  ASSERT_EQ(second.status, std::optional<int>(0)) << second.err;
  EXPECT_EQ(Jq(dir, second.out, kSummary), "n1.gdb applied 2 0\nn2.gdb applied 2 0\n");
  EXPECT_EQ(Count(dir.file("n1.gdb")), "1");
  EXPECT_EQ(Count(dir.file("n2.gdb")), "1");
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class InputRefusal : public BatchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InputRefusal, EndsWithStatusTwoBeforeAnyDatabase) {
  MakeBase("a.gdb");
  Script("fix.txt", {InsertLine(1)});
  WriteBytes(dir.file("logscripts.txt"), "old\r\n");
  WriteBytes(dir.file("comments.txt"), "# none yet\n\n");
  ASSERT_EQ(::mkdir(dir.file("branches").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("logscripts.txt").c_str(), dir.file("log-link").c_str()), 0);
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--json", "--script", "fix.txt"});
  const Result r = RunBatch(dir, args);
  EXPECT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), "old\r\n");
  EXPECT_EQ(Count(dir.file("a.gdb")), "0");
}

INSTANTIATE_TEST_SUITE_P(Table, InputRefusal,
                         ::testing::Values(Refusal{"ListIsAFolder", {"--databases", "branches", "a.gdb"}},
                                           Refusal{"ListNamesNothing", {"--databases", "comments.txt"}},
                                           Refusal{"EmptyStandardInput", {"--databases", "-"}},
                                           Refusal{"StateIsTheLog", {"--state", "logscripts.txt", "a.gdb"}},
                                           Refusal{"StateIsALinkToTheLog", {"--state", "log-link", "a.gdb"}},
                                           Refusal{"ListIsTheScript", {"--databases", "fix.txt", "a.gdb"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Four jobs write the state at once: each database has its started entry before its outcome, both once.
TEST_F(BatchTest, FourJobsRecordEachDatabaseOnceInTheState) {
  std::vector<std::string> args{"--jobs", "4", "--json", "--state", "state.jsonl", "--script", "fix.txt"};
  std::string expected;
  for (int i = 1; i <= 8; ++i) {
    MakeBase("q" + std::to_string(i) + ".gdb");
    args.push_back("q" + std::to_string(i) + ".gdb");
    expected += "q" + std::to_string(i) + ".gdb started ended\n";
  }
  Script("fix.txt", {InsertLine(1), InsertLine(2)});
  ASSERT_EQ(RunBatch(dir, args).status, std::optional<int>(0));
  // The entries of each database in file order (group_by keeps it), as "name started ended".
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")),
               "[., inputs] | map(select(.database)) | group_by(.database)[] | "
               ".[0].database + \" \" + (map(.entry) | join(\" \"))"),
            expected);
  const Result again = RunBatch(dir, args);
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, "select(.result != \"skipped\")"), "");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Count(dir.file("q" + std::to_string(i) + ".gdb")), "2");
}

TEST_F(BatchTest, JobsAboveWhatTheProcessMayOpenAreCappedWithANote) {
  MakeBase("a.gdb");
  MakeBase("b.gdb");
  Script("fix.txt", {InsertLine(1)});
  ChildProcess batch("/bin/sh",
                     {"-c", "ulimit -n 96 && exec \"$0\" \"$@\" 2>batch.err", kBatch, "--jobs", "100000",
                      "--json", "--script", "fix.txt", "a.gdb", "b.gdb"},
                     dir.path(), Environment(), dir.file("batch.out"));
  ASSERT_EQ(batch.WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("batch.err"));
  EXPECT_NE(
      ReadBytes(dir.file("batch.err")).find("--jobs 100000 is more than this machine holds; 8 jobs run"),
      std::string::npos)
      << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(
      Jq(dir, ReadBytes(dir.file("batch.out")), kSummary + std::string(" | select(startswith(\"a.gdb\"))")),
      "a.gdb applied 1 0\n");
  EXPECT_EQ(Count(dir.file("b.gdb")), "1");
}

// A kill while the test holds the second line: the state's last entry for that database is "started",
// so the same command leaves it alone, and applies the other once.
TEST_F(ServerBatch, AKillDuringAStatementLeavesTheDatabaseNeedingAttention) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  const std::vector<std::string> args{"--json",  "--state",    "state.jsonl", "--script",
                                      "fix.txt", At("h1.gdb"), At("h2.gdb")};
  {
    HeldLineLock held(At("h1.gdb"), Sysdba());
    Batch batch(dir, args, Password());
    ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
    batch.process().Signal(SIGKILL);
    ASSERT_EQ(batch.Wait().status, std::optional<int>(128 + SIGKILL));
    held.Rollback();
  }
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), "select(.entry != \"run\") | .entry"), "started\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Result r = RunBatch(dir, args, Password());
    ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
    EXPECT_EQ(Jq(dir, r.out, ".result + \" \" + (.reason // \"\")"),
              "needs-attention the run ended while it was under way\n" +
                  std::string(run == 0 ? "applied \n" : "skipped \n"));
  }
  EXPECT_EQ(QueryValue(At("h1.gdb"), "select list(ID) from T", Sysdba()), "1");
  EXPECT_EQ(QueryValue(At("h2.gdb"), "select count(*) from T", Sysdba()), "3");
}

TEST_F(ServerBatch, ASecondRunOnOneStateIsRefusedNamingTheFirst) {
  Script("fix.txt", {InsertLine(1), HeldLine()});
  const std::vector<std::string> args{"--json",  "--state",    "state.jsonl", "--script",
                                      "fix.txt", At("h1.gdb"), At("h2.gdb")};
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Batch first(dir, args, Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  WorkDir other;  // its own output files, the same state
  std::vector<std::string> second = args;
  second[2] = dir.file("state.jsonl");
  second[4] = dir.file("fix.txt");
  const Result refused = RunBatch(other, second, Password());
  EXPECT_EQ(refused.status, std::optional<int>(2)) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("process " + std::to_string(first.process().pid())), std::string::npos)
      << refused.err;
  held.Rollback();
  ASSERT_EQ(first.Wait().status, std::optional<int>(0));
  const Result again = RunBatch(dir, args, Password());
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, ".result"), "skipped\nskipped\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "2");
}

// "host/port:path", an alias of the server and "inet://host:port/path" open one file: one database
// within a run and across runs, known by the name the server gives the file.
TEST_F(ServerBatch, ServerNamesOfOneFileAreOneDatabase) {
  Script("fix.txt", {InsertLine(1)});
  server.AddAlias("branch", dir.file("h1.gdb"));
  const std::string port = std::to_string(server.port());
  const std::string alias = "127.0.0.1/" + port + ":branch";
  const Result first = RunBatch(
      dir, {"--json", "--state", "state.jsonl", "--script", "fix.txt", At("h1.gdb"), alias}, Password());
  ASSERT_EQ(first.status, std::optional<int>(0)) << first.err;
  EXPECT_EQ(Jq(dir, first.out, ".result"), "applied\n");
  EXPECT_NE(first.err.find(alias + ": the same database as " + At("h1.gdb")), std::string::npos) << first.err;
  const std::string url = "inet://127.0.0.1:" + port + "/" + dir.file("h1.gdb");
  const Result second =
      RunBatch(dir, {"--json", "--state", "state.jsonl", "--script", "fix.txt", url, alias}, Password());
  ASSERT_EQ(second.status, std::optional<int>(0)) << second.err;
  EXPECT_EQ(Jq(dir, second.out, kSummary), url + " skipped 0 0\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "1");
}

// The log refused while the test holds the second line: the last entry cannot be written, and comes at
// the end on standard error, status 2; the state still records what the database did.
TEST_F(ServerBatch, AnEntryTheLogRefusesIsGivenOnStandardErrorAtTheEnd) {
  Script("fix.txt", {InsertLine(1), HeldLine()});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Batch batch(dir, {"--json", "--state", "state.jsonl", "--script", "fix.txt", At("h1.gdb"), At("h2.gdb")},
              Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  ::chmod(dir.file("logscripts.txt").c_str(), 0444);  // no write permission bit: read-only even for root
  held.Rollback();
  const Result r = batch.Wait();
  ASSERT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), At("h1.gdb") + " applied 2 0\n" + At("h2.gdb") + " not-started 0 0\n");
  // «Обработано запросов: 2» in UTF-8, after the line that says why it is here.
  const std::string processed =
      "\xD0\x9E\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE "
      "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD0\xBE\xD0\xB2: 2\n";
  const std::size_t said = r.err.find("logscripts.txt: the log could not be written");
  ASSERT_NE(said, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(processed, said), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")).find(kProcessed), std::string::npos);
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), kEnded), At("h1.gdb") + " applied\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "0");
}

// The server goes away while line 1 is under way: the client cannot know whether the server committed
// it, so the database needs attention; the other, never reached, runs on the next run.
TEST_F(ServerBatch, ALineOneWhoseConnectionWasLostNeedsAttention) {
  Script("fix.txt", {HeldLine(), InsertLine(2)});
  const std::vector<std::string> args{"--json",  "--state",    "state.jsonl", "--script",
                                      "fix.txt", At("h1.gdb"), At("h2.gdb")};
  {
    HeldLineLock held(At("h1.gdb"), Sysdba());
    Batch batch(dir, args, Password());
    ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
    // On disk before line 1 was sent.
    EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), ".entry + \" \" + (.database // \"\")"),
              "run \nstarted " + At("h1.gdb") + "\n");
    server.Stop();
    const Result r = batch.Wait();
    ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
    // h2 meets the server going or gone: what it did is read back below.
    EXPECT_EQ(Jq(dir, r.out, kSummary + std::string(" | select(startswith(\"") + At("h1.gdb") + "\"))"),
              At("h1.gdb") + " failed 0 1\n");
  }
  server.Start();
  const Result again = RunBatch(dir, args, Password());
  ASSERT_EQ(again.status, std::optional<int>(1)) << again.err;
  const std::string results = Jq(dir, again.out, ".result");
  EXPECT_TRUE(results == "needs-attention\napplied\n" || results == "needs-attention\nskipped\n") << results;
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "0");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "2");
}

// A credentials line names a server in any of its spellings, and covers every spelling of a database's
// name on it.
TEST_F(ServerBatch, CredentialsForAServerCoverEveryFormOfItsName) {
  Script("fix.txt", {InsertLine(1)});
  const std::string port = std::to_string(server.port());
  const std::string url = "inet://127.0.0.1:" + port + "/" + dir.file("h2.gdb");
  for (const std::string& key : {"127.0.0.1/" + port, "inet://127.0.0.1:" + port, "127.0.0.1/0" + port}) {
    SCOPED_TRACE(key);
    WriteBytes(dir.file("logins"), key + " SYSDBA " + server.password() + "\n");
    ::chmod(dir.file("logins").c_str(), 0600);
    RunSql(At("h1.gdb"), {"delete from T"}, Sysdba());
    RunSql(At("h2.gdb"), {"delete from T"}, Sysdba());
    const Result r =
        RunBatch(dir, {"--json", "--credentials", "logins", "--script", "fix.txt", At("h1.gdb"), url},
                 {{"ISC_PASSWORD", "wrong-one"}});
    ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
    EXPECT_EQ(Jq(dir, r.out, ".result"), "applied\napplied\n");
  }
}

}  // namespace
