// popravki-batch as the operator runs it: the real executable as a process, on real embedded databases
// and on a private server, its standard output, standard error, exit status and the log's bytes read
// back, and the rows read back from the databases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
#include "Operator.h"
#include "PrivateServer.h"
#include "WorkDir.h"
#include "work/GracePeriods.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::string kBatch = POPRAVKI_BATCH;

// The log's entries, as literal Windows-1251 bytes.
const std::string kDate = "9 Jan 2027\r\n";  // the C locale's short date of the clock below
const std::string kConnected = "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: ";
const std::string kConnectFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xE1\xE0\xE7\xEE\xE9: ";
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";
const std::string kProcessed = "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";

struct Result {
  std::optional<int> status;
  std::string out, err;
};

// The clock reads 9 January 2027 when the program starts; its monotonic clock stays the machine's.
std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra = {}) {
  extra.emplace("LD_PRELOAD", POPRAVKI_FAKETIME);
  extra.emplace("FAKETIME", "@2027-01-09 10:00:00");
  extra.emplace("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  extra.emplace("LC_ALL", "C.UTF-8");
  return extra;
}

// Starts popravki-batch in `dir` with its standard output and error in files of their own.
class Batch {
 public:
  Batch(const WorkDir& dir, const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
      : dir_(dir),
        process_("/bin/sh", Arguments(dir, args), dir.path(), Environment(std::move(env)),
                 dir.file("batch.out")) {}
  static std::vector<std::string> Arguments(const WorkDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>\"" + dir.file("batch.err") + "\"", kBatch};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ChildProcess& process() { return process_; }
  Result Wait(std::chrono::milliseconds limit = 60s) {
    Result r;
    r.status = process_.WaitFor(limit);
    r.out = ReadBytes(dir_.file("batch.out"));
    r.err = ReadBytes(dir_.file("batch.err"));
    return r;
  }

 private:
  const WorkDir& dir_;
  ChildProcess process_;
};

Result RunBatch(const WorkDir& dir, const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) {
  return Batch(dir, args, std::move(env)).Wait();
}

std::string Count(const std::string& database, const Login& login = {}) {
  return QueryValue(database, "select count(*) from T", login);
}

// The JSON lines, each reduced by jq to "database result statements line".
std::string Jq(const WorkDir& dir, const std::string& json, const std::string& filter) {
  WriteBytes(dir.file("json.txt"), json);
  const std::string command =
      "jq -r '" + filter + "' < \"" + dir.file("json.txt") + "\" > \"" + dir.file("jq.txt") + "\" 2>&1";
  if (std::system(command.c_str()) != 0) return "jq refused: " + ReadBytes(dir.file("jq.txt"));
  return ReadBytes(dir.file("jq.txt"));
}

// No signal waits for the process `pid`: each sent has been delivered to its handler.
bool NothingPending(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return false;
    const std::string mask = status.substr(at + std::strlen(field), 16);
    if (mask.find_first_not_of('0') != std::string::npos) return false;
  }
  return true;
}

const char* const kSummary =
    R"(.database + " " + .result + " " + (.statements|tostring) + " " + ((.line // 0)|tostring))";

class BatchTest : public ::testing::Test {
 protected:
  void MakeBase(const std::string& name, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "create table T (ID integer)");
    CreateDatabase(dir.file(name), extra);
  }
  void Script(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteBytes(dir.file(name), bytes);
  }
  WorkDir dir;
};

TEST_F(BatchTest, TheSecondOfThreeFailsAtItsSecondLineAndTheThirdIsApplied) {
  MakeBase("b1.gdb", {"create table U (ID integer)"});
  MakeBase("b2.gdb");  // no U: its second line fails
  MakeBase("b3.gdb", {"create table U (ID integer)"});
  Script("fix.txt", {"insert into T (ID) values (1)", "insert into U (ID) values (2)"});
  const Result r = RunBatch(dir, {"--json", "--script", "fix.txt", "b1.gdb", "b2.gdb", "b3.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), "b1.gdb applied 2 0\nb2.gdb failed 1 2\nb3.gdb applied 2 0\n");
  EXPECT_EQ(Jq(dir, r.out,
               "select(.result == \"failed\") | .statement + \" | \" + (.reason | test(\"U\") | tostring)"),
            "insert into U (ID) values (2) | true\n");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")),
            kDate + kConnected + "b1.gdb\r\n" + kLoading + "fix.txt\r\n" + kProcessed + "2\r\n" + kConnected +
                "b2.gdb\r\n" + kLoading + "fix.txt\r\n" + kFailed + "insert into U (ID) values (2)\r\n\r\n" +
                kConnected + "b3.gdb\r\n" + kLoading + "fix.txt\r\n" + kProcessed + "2\r\n");
  EXPECT_EQ(Count(dir.file("b1.gdb")), "1");
  EXPECT_EQ(Count(dir.file("b2.gdb")), "1");  // its first line stays committed
  EXPECT_EQ(Count(dir.file("b3.gdb")), "1");
  EXPECT_EQ(QueryValue(dir.file("b3.gdb"), "select count(*) from U"), "1");
}

TEST_F(BatchTest, GuardedCommandLeavesADatabaseWithCorrectionsAloneThenFindsAllAlready) {
  // 'П-1' in Windows-1251: the check query finds global corrections there.
  MakeBase("c1.gdb", {"insert into N_POPR (KOD_UNIV) values ('\xCF-1')"});
  MakeBase("c2.gdb");
  Script("script1.txt", {"insert into T (ID) values (7)", "insert into N_POPR (KOD_UNIV) values ('\xCF-2')"});
  const Result first = RunBatch(dir, {"-1", "--json", "c1.gdb", "c2.gdb"});
  ASSERT_EQ(first.status, std::optional<int>(0)) << first.err;
  EXPECT_EQ(Jq(dir, first.out, kSummary), "c1.gdb already 0 0\nc2.gdb applied 2 0\n");
  EXPECT_EQ(Count(dir.file("c1.gdb")), "0");
  EXPECT_EQ(Count(dir.file("c2.gdb")), "1");
  const Result again = RunBatch(dir, {"-1", "--json", "c1.gdb", "c2.gdb"});
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, kSummary), "c1.gdb already 0 0\nc2.gdb already 0 0\n");
  EXPECT_EQ(Count(dir.file("c2.gdb")), "1");
}

TEST_F(BatchTest, StateKeepsAFailedDatabaseFromRunningTwiceUntilRetried) {
  MakeBase("s1.gdb", {"create table U (ID integer)"});
  MakeBase("s2.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)", "insert into U (ID) values (2)"});
  const std::vector<std::string> args{"--json",  "--state", "state.jsonl", "--script",
                                      "fix.txt", "s1.gdb",  "s2.gdb"};
  ASSERT_EQ(RunBatch(dir, args).status, std::optional<int>(1));
  const Result second = RunBatch(dir, args);
  ASSERT_EQ(second.status, std::optional<int>(1)) << second.err;
  EXPECT_EQ(Jq(dir, second.out, kSummary), "s1.gdb skipped 0 0\ns2.gdb needs-attention 0 0\n");
  EXPECT_EQ(Count(dir.file("s1.gdb")), "1");
  EXPECT_EQ(Count(dir.file("s2.gdb")), "1");
  // The operator mends s2 and knows the script safe to repeat there.
  RunSql(dir.file("s2.gdb"), {"create table U (ID integer)"});
  std::vector<std::string> retry = args;
  retry.insert(retry.begin(), "--retry");
  const Result third = RunBatch(dir, retry);
  ASSERT_EQ(third.status, std::optional<int>(0)) << third.err;
  EXPECT_EQ(Jq(dir, third.out, kSummary), "s1.gdb skipped 0 0\ns2.gdb applied 2 0\n");
  EXPECT_EQ(Count(dir.file("s1.gdb")), "1");
  EXPECT_EQ(Count(dir.file("s2.gdb")), "2");
  // Every record in the state parses; what was not run is not recorded, so it keeps its record.
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), ".database + \" \" + .result"),
            "s1.gdb applied\ns2.gdb failed\ns2.gdb applied\n");
}

TEST_F(BatchTest, CheckWritesNothing) {
  MakeBase("k1.gdb", {"insert into N_POPR (KOD_UNIV) values ('\xD3-1')"});
  MakeBase("k2.gdb");
  Script("script1.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("logscripts.txt"), "old\r\n");
  const Result r = RunBatch(dir, {"-1", "--check", "--json", "k1.gdb", "k2.gdb", "missing.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary),
            "k1.gdb already 0 0\nk2.gdb would-run 0 0\nmissing.gdb unreachable 0 0\n");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), "old\r\n");
  EXPECT_EQ(Count(dir.file("k1.gdb")), "0");
  EXPECT_EQ(Count(dir.file("k2.gdb")), "0");
  EXPECT_FALSE(FileExists(dir.file("missing.gdb")));
}

TEST_F(BatchTest, FourJobsOverTwelveDatabasesKeepEachDatabasesEntriesTogether) {
  std::vector<std::string> args{"--jobs", "4", "--json", "--script", "fix.txt"};
  for (int i = 1; i <= 12; ++i) {
    MakeBase("j" + std::to_string(i) + ".gdb");
    args.push_back("j" + std::to_string(i) + ".gdb");
  }
  std::vector<std::string> lines;
  for (int id = 1; id <= 20; ++id) lines.push_back("insert into T (ID) values (" + std::to_string(id) + ")");
  Script("fix.txt", lines);
  const Result r = RunBatch(dir, args);
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, "select(.result == \"applied\" and .statements == 20) | .database").size(),
            std::string("j1.gdb\n").size() * 9 + std::string("j10.gdb\n").size() * 3);
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  ASSERT_EQ(log.rfind(kDate, 0), 0u);
  // After the date line, twelve blocks of three entries, in whatever order the databases ended.
  std::string rest = log.substr(kDate.size());
  std::set<std::string> seen;
  for (int block = 0; block < 12; ++block) {
    const std::size_t end = rest.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string first = rest.substr(0, end);
    ASSERT_EQ(first.rfind(kConnected, 0), 0u) << "entries of two databases mixed: " << rest;
    const std::string name = first.substr(kConnected.size());
    const std::string expected =
        kConnected + name + "\r\n" + kLoading + "fix.txt\r\n" + kProcessed + "20\r\n";
    ASSERT_EQ(rest.substr(0, expected.size()), expected);
    seen.insert(name);
    rest = rest.substr(expected.size());
  }
  EXPECT_EQ(rest, "");
  EXPECT_EQ(seen.size(), 12u);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(Count(dir.file("j" + std::to_string(i) + ".gdb")), "20");
    EXPECT_EQ(QueryValue(dir.file("j" + std::to_string(i) + ".gdb"), "select sum(ID) from T"), "210");
  }
}

// On a terminal: no plain lines, a table of every database after the last.
TEST_F(BatchTest, OnATerminalATableFollowsTheLast) {
  MakeBase("t1.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)", "insert into T (ID) values (2)"});
  ChildProcess terminal("/usr/bin/script",
                        {"-q", "-e", "-c", kBatch + " --script fix.txt t1.gdb gone.gdb 2>&1", "/dev/null"},
                        dir.path(), Environment(), dir.file("tty.out"));
  ASSERT_EQ(terminal.WaitFor(60s), std::optional<int>(1));
  const std::string out = ReadBytes(dir.file("tty.out"));
  EXPECT_NE(out.find("DATABASE  RESULT           STATEMENTS  SECONDS  REASON\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("t1.gdb    applied          2/2         "), std::string::npos) << out;
  EXPECT_NE(out.find("gone.gdb  unreachable      0/2         "), std::string::npos) << out;
  EXPECT_EQ(out.find("t1.gdb: applied"), std::string::npos) << "a plain line on a terminal";
  EXPECT_EQ(Count(dir.file("t1.gdb")), "2");
}

// Names in the locale's UTF-8: Windows-1251 text in the log, the file itself opened whatever its
// characters.
TEST_F(BatchTest, NamesAreWindows1251InTheLogAndOpenedWhole) {
  // The fixture's own client reads these names in LC_CTYPE's code set too.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  MakeBase("\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.gdb");  // "база.gdb"
  MakeBase("\xE6\x95\xB0\xE6\x8D\xAE.gdb");          // "数据.gdb": no Windows-1251 letters
  Script("fix.txt", {"insert into T (ID) values (1)"});
  const Result r = RunBatch(dir, {"--json", "--script", "fix.txt", "\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.gdb",
                                  "\xE6\x95\xB0\xE6\x8D\xAE.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, ".database"),
            "\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.gdb\n\xE6\x95\xB0\xE6\x8D\xAE.gdb\n");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")),
            kDate + kConnected + "\xE1\xE0\xE7\xE0.gdb\r\n" + kLoading + "fix.txt\r\n" + kProcessed +
                "1\r\n" + kConnected + "??.gdb\r\n" + kLoading + "fix.txt\r\n" + kProcessed + "1\r\n");
  EXPECT_EQ(Count(dir.file("\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.gdb")), "1");
  EXPECT_EQ(Count(dir.file("\xE6\x95\xB0\xE6\x8D\xAE.gdb")), "1");
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST_F(BatchTest, OneFileNamedTwoWaysRunsOnce) {
  MakeBase("a.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("list.txt"), "# the branches\n\n  ./a.gdb\r\n" + dir.file("a.gdb") + "\n");
  const Result r =
      RunBatch(dir, {"--json", "--script", "fix.txt", "--databases", "list.txt", "a.gdb", "./a.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), "a.gdb applied 1 0\n");
  EXPECT_EQ(Count(dir.file("a.gdb")), "1");
}

struct RefusedScript {
  const char* name;
  std::string bytes;
};
void PrintTo(const RefusedScript& r, std::ostream* out) { *out << r.name; }

class ScriptRefusal : public BatchTest, public ::testing::WithParamInterface<RefusedScript> {};

TEST_P(ScriptRefusal, EndsWithStatusTwoBeforeAnyConnect) {
  MakeBase("r.gdb");
  WriteBytes(dir.file("bad.txt"), GetParam().bytes);
  WriteBytes(dir.file("logscripts.txt"), "");
  const Result r = RunBatch(dir, {"--json", "--script", "bad.txt", "r.gdb", "missing.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("bad.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), "");
  EXPECT_EQ(Count(dir.file("r.gdb")), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptRefusal,
    ::testing::Values(
        RefusedScript{"Utf8Russian",
                      "insert into T (ID) values (1)\r\ninsert into N_POPR (KOD_UNIV) values "
                      "('\xD0\x9F\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0')\r\n"},
        RefusedScript{"EmptyLine", "insert into T (ID) values (1)\r\n\r\ninsert into T (ID) values (2)\r\n"},
        RefusedScript{"ParameterMarker",
                      "insert into T (ID) values (1)\r\ninsert into T (ID) values (:id)\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BatchTest, UnusableFilesAndUsageEndWithStatusTwo) {
  MakeBase("u.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("open.cred"), "u.gdb SYSDBA secret\n");
  ::chmod(dir.file("open.cred").c_str(), 0644);
  EXPECT_EQ(RunBatch(dir, {"--credentials", "open.cred", "--script", "fix.txt", "u.gdb"}).status,
            std::optional<int>(2));
  EXPECT_EQ(RunBatch(dir, {"--script", "missing.txt", "u.gdb"}).status, std::optional<int>(2));
  EXPECT_EQ(RunBatch(dir, {"-1", "-2", "u.gdb"}).status, std::optional<int>(2));
  EXPECT_EQ(RunBatch(dir, {"--script", "fix.txt"}).status, std::optional<int>(2));
  EXPECT_EQ(RunBatch(dir, {"--jobs", "0", "--script", "fix.txt", "u.gdb"}).status, std::optional<int>(2));
  EXPECT_EQ(Count(dir.file("u.gdb")), "0");
  const Result help = RunBatch(dir, {"--help"});
  EXPECT_EQ(help.status, std::optional<int>(0));
  EXPECT_NE(help.out.find("--max-failures"), std::string::npos);
}

TEST_F(BatchTest, ALogThatCannotBeWrittenStartsNoDatabase) {
  MakeBase("l.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("logscripts.txt"), "old\r\n");
  ::chmod(dir.file("logscripts.txt").c_str(), 0444);  // no write permission bit: read-only even for root
  const Result r = RunBatch(dir, {"--json", "--script", "fix.txt", "l.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(2)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), "old\r\n");
  EXPECT_EQ(Count(dir.file("l.gdb")), "0");
}

TEST_F(BatchTest, MaxFailuresStartsNoMore) {
  MakeBase("m3.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  const Result r =
      RunBatch(dir, {"--max-failures", "2", "--json", "--script", "fix.txt", "m1.gdb", "m2.gdb", "m3.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary),
            "m1.gdb unreachable 0 0\nm2.gdb unreachable 0 0\nm3.gdb not-started 0 0\n");
  EXPECT_EQ(Count(dir.file("m3.gdb")), "0");
}

// On a private server: a row the test's own transaction holds keeps a line under way as long as the test
// wants.
class ServerBatch : public BatchTest {
 protected:
  void SetUp() override {
    for (const char* name : {"h1.gdb", "h2.gdb"}) MakeBase(name, {kUniqueIds});
  }
  std::string At(const char* name) const { return server.Address(dir.file(name)); }
  Login Sysdba() const { return Login{"SYSDBA", server.password()}; }
  std::map<std::string, std::string> Password() const { return {{"ISC_PASSWORD", server.password()}}; }
  PrivateServer server;
};

struct Termination {
  const char* name;
  int signal;
  int status;
};
void PrintTo(const Termination& t, std::ostream* out) { *out << t.name; }

class TerminationDuringARun : public ServerBatch, public ::testing::WithParamInterface<Termination> {};

TEST_P(TerminationDuringARun, InterruptsTheHeldDatabaseAndStartsNoOther) {
  const int signal = GetParam().signal;
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Batch batch(dir, {"--json", "--script", "fix.txt", At("h1.gdb"), At("h2.gdb")}, Password());
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return batch.process().Catches(signal); }, 20s));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  batch.process().Signal(signal);
  // Let go once the signal has reached the program: the statement then finishes within its grace period,
  // and no further line or database starts.
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return NothingPending(batch.process().pid()); }, 10s));
  held.Rollback();
  const Result r = batch.Wait();
  ASSERT_EQ(r.status, std::optional<int>(GetParam().status)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, ".result + \" \" + (.statements|tostring)"), "interrupted 2\nnot-started 0\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "0");
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  EXPECT_NE(log.find(InterruptedLine(2, 3) + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("h2.gdb"), std::string::npos);
}

// On a terminal, the live line of a database whose second line the test holds: its name, the bar a
// third full, one statement done of three.
TEST_F(ServerBatch, OnATerminalARunningDatabaseHasALiveLine) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  std::map<std::string, std::string> env = Environment(Password());
  ChildProcess terminal(
      "/usr/bin/script",
      {"-q", "-f", "-e", "-c", kBatch + " --script fix.txt " + At("h1.gdb") + " 2>&1", "/dev/null"},
      dir.path(), env, dir.file("tty.out"));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  const std::string live = At("h1.gdb") + " [######..............] 1/3 ";
  EXPECT_TRUE(ChildProcess::WaitUntil(
      [&] { return ReadBytes(dir.file("tty.out")).find(live) != std::string::npos; }, 20s))
      << ReadBytes(dir.file("tty.out"));
  held.Rollback();
  ASSERT_EQ(terminal.WaitFor(60s), std::optional<int>(0));
  EXPECT_NE(ReadBytes(dir.file("tty.out")).find("applied          3/3"), std::string::npos);
}

// While a database's second line is held: with one job its entries are on disk as they are made; with
// more, none of them is until the database ends, and then they come as one block.
TEST_F(ServerBatch, EntriesAreWrittenAsMadeWithOneJobAndAsABlockWithMore) {
  Script("fix.txt", {InsertLine(1), HeldLine()});
  const std::string block = kConnected + At("h1.gdb") + "\r\n" + kLoading + "fix.txt\r\n";
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    WriteBytes(dir.file("logscripts.txt"), "");
    RunSql(At("h1.gdb"), {"delete from T"}, Sysdba());
    HeldLineLock held(At("h1.gdb"), Sysdba());
    Batch batch(dir, {"--jobs", jobs, "--script", "fix.txt", At("h1.gdb")}, Password());
    ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
    EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), kDate + (std::string(jobs) == "1" ? block : ""));
    held.Rollback();
    ASSERT_EQ(batch.Wait().status, std::optional<int>(0));
    EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), kDate + block + kProcessed + "2\r\n");
  }
}

TEST_F(ServerBatch, LockTimeoutFailsAHeldStatementInTime) {
  Script("fix.txt", {InsertLine(1), HeldLine()});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  const auto start = std::chrono::steady_clock::now();
  Batch batch(dir, {"--json", "--lock-timeout", "2", "--script", "fix.txt", At("h1.gdb"), At("h2.gdb")},
              Password());
  const Result r = batch.Wait(30s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), At("h1.gdb") + " failed 1 2\n" + At("h2.gdb") + " applied 2 0\n");
  EXPECT_LT(took, 8s);  // the lock's bound is 2 s; without it the line would wait for the test
  EXPECT_TRUE(StatementUnderWay(At("h1.gdb"), HeldLine(), Sysdba()) == false);
}

TEST_F(ServerBatch, CredentialsFileGivesTheLoginAndThePasswordIsNowhere) {
  Script("fix.txt", {InsertLine(1)});
  const std::string server127 = "127.0.0.1/" + std::to_string(server.port());
  WriteBytes(dir.file("logins"), "# branch logins\n" + server127 + " SYSDBA " + server.password() + "\n");
  ::chmod(dir.file("logins").c_str(), 0600);
  // The environment's password is wrong: only the file's is right.
  const Result r = RunBatch(
      dir,
      {"--json", "--state", "state.jsonl", "--credentials", "logins", "--script", "fix.txt", At("h1.gdb")},
      {{"ISC_PASSWORD", "wrong-one"}});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, ".result"), "applied\n");
  const Result wrong =
      RunBatch(dir, {"--json", "--script", "fix.txt", At("h2.gdb")}, {{"ISC_PASSWORD", "wrong-one"}});
  EXPECT_EQ(wrong.status, std::optional<int>(1));
  EXPECT_EQ(Jq(dir, wrong.out, ".result"), "unreachable\n");
  for (const char* file : {"batch.out", "batch.err", "logscripts.txt", "state.jsonl"})
    EXPECT_EQ(ReadBytes(dir.file(file)).find(server.password()), std::string::npos) << file;
  for (const std::string& text : {r.out, r.err, wrong.out, wrong.err})
    EXPECT_EQ(text.find(server.password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminationDuringARun,
                         ::testing::Values(Termination{"Sigint", SIGINT, 130},
                                           Termination{"Sigterm", SIGTERM, 143},
                                           Termination{"Sighup", SIGHUP, 129}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServerBatch, ASecondSigintCancelsTheHeldStatementAtOnce) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Batch batch(dir, {"--json", "--script", "fix.txt", At("h1.gdb"), At("h2.gdb")}, Password());
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return batch.process().Catches(SIGINT); }, 20s));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  batch.process().Signal(SIGINT);
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return NothingPending(batch.process().pid()); }, 10s));
  batch.process().Signal(SIGINT);
  // The test still holds the row: only a cancel ends the statement, and the first request alone would
  // wait the whole statement period first.
  const Result r = batch.Wait(grace::kStatement - 1s);
  ASSERT_EQ(r.status, std::optional<int>(130)) << r.err << r.out << ReadBytes(dir.file("logscripts.txt"));
  EXPECT_EQ(Jq(dir, r.out, kSummary),
            At("h1.gdb") + " interrupted 1 2\n" + At("h2.gdb") + " not-started 0 0\n");
  held.Rollback();
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "1");
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  EXPECT_NE(log.find(kFailed + HeldLine() + "\r\n\r\n" + InterruptedLine(1, 3) + "\r\n"), std::string::npos)
      << log;
}

TEST_F(ServerBatch, ConnectTimeoutBoundsAFrozenServer) {
  Script("fix.txt", {InsertLine(1)});
  server.Freeze();
  Batch batch(dir, {"--json", "--connect-timeout", "2", "--script", "fix.txt", At("h1.gdb")}, Password());
  // The client's own bound would be 180 s.
  const Result r = batch.Wait(30s);
  server.Thaw();
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, ".result"), "unreachable\n");
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")), kDate + kConnectFailed + At("h1.gdb") + "\r\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "0");
}

// A window and a batch on one folder: the window's date line stays, the batch's entries follow it.
TEST_F(BatchTest, AWindowAndABatchOnOneFolderKeepEachOthersEntries) {
  MakeBase("w.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("logscripts.txt"), "");
  std::map<std::string, std::string> env = Environment({{"QT_QPA_PLATFORM", "offscreen"}});
  ChildProcess window(POPRAVKI_BINARY, {}, dir.path(), env, dir.file("window.out"));
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return window.Catches(SIGTERM); }, 20s));
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return ReadBytes(dir.file("logscripts.txt")) == kDate; }, 20s));
  const Result r = RunBatch(dir, {"--script", "fix.txt", "w.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  window.Signal(SIGTERM);
  ASSERT_EQ(window.WaitFor(30s), std::optional<int>(0));
  EXPECT_EQ(ReadBytes(dir.file("logscripts.txt")),
            kDate + kDate + kConnected + "w.gdb\r\n" + kLoading + "fix.txt\r\n" + kProcessed + "1\r\n");
}

// Many machines' way: GNU parallel splits the list over jobs, jq gathers the results.
TEST_F(BatchTest, ParallelSplitsAListAndJqGathersTheResults) {
  std::string list;
  for (int i = 1; i <= 6; ++i) {
    MakeBase("p" + std::to_string(i) + ".gdb");
    list += "p" + std::to_string(i) + ".gdb\n";
  }
  WriteBytes(dir.file("list.txt"), list);
  Script("fix.txt", {"insert into T (ID) values (1)", "insert into T (ID) values (2)"});
  WriteBytes(dir.file("rollout.sh"),
             "parallel --will-cite -j3 -n2 '" + kBatch +
                 "' --json --script fix.txt {} < list.txt 2>/dev/null |\n"
                 "  jq -s -r 'map(select(.result == \"applied\")) | map(.statements) | add' > sum.txt\n");
  ChildProcess shell("/bin/sh", {dir.file("rollout.sh")}, dir.path(), Environment(), dir.file("shell.out"));
  ASSERT_EQ(shell.WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("shell.out"));
  EXPECT_EQ(ReadBytes(dir.file("sum.txt")), "12\n");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(Count(dir.file("p" + std::to_string(i) + ".gdb")), "2");
}

}  // namespace

// An operator who is not root and not in the group firebird, with a lock folder made as Debian makes
// /tmp/firebird: a local file is refused for the folder and its reason says what to do; a server name,
// which needs no lock folder here, opens the same file, and a server's own refusal offers no remedy.
TEST(BatchOperator, ALocalFileRefusedForTheLockFolderGivesTheRemedyInItsReason) {
  if (const std::string why = Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Operator op;
  FirebirdLockFolder lock;
  PrivateServer server;
  WorkDir work;
  WorkDir output;  // the JSON lines, outside the operator's folder
  CreateDatabase(work.file("database.gdb"), {"create table T (ID integer)"});
  WriteBytes(work.file("fix.txt"), "insert into T (ID) values (1)\r\n");
  op.Own(work.path());
  ::chmod(work.file("database.gdb").c_str(), 0660);

  std::map<std::string, std::string> env{
      {"FIREBIRD_LOCK", lock.path()}, {"ISC_PASSWORD", server.password()}, {"LC_ALL", "C.UTF-8"}};
  for (auto& [name, value] : op.Environment()) env.emplace(name, value);
  const std::string viaServer = server.Address(work.file("database.gdb"));
  const std::string missing = server.Address(work.file("missing.gdb"));
  ChildProcess batch(op.Binary(),
                     op.Arguments({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>batch.err", kBatch, "--json",
                                   "--script", "fix.txt", "database.gdb", viaServer, missing},
                                  Operator::Groups::None),
                     work.path(), env, output.file("batch.out"));
  const std::optional<int> status = batch.WaitFor(60s);
  const std::string out = ReadBytes(output.file("batch.out"));
  const std::string err = ReadBytes(work.file("batch.err"));
  ASSERT_EQ(status, std::optional<int>(1)) << out << err;

  const std::string remedy = "local database files need access to " + lock.path() +
                             ": add yourself to the group firebird (sudo adduser nobody firebird) and log in "
                             "again; or use a server name";
  const std::string refusal =
      "operating system directive access failed; Permission denied; " + lock.path() + "/";
  EXPECT_EQ(Jq(output, out, ".result + \" \" + (.statements|tostring)"),
            "unreachable 0\napplied 1\nunreachable 0\n");
  // The JSON keeps the engine's message as it gives it, line breaks and all.
  EXPECT_EQ(Jq(output, out, "select(.database == \"database.gdb\") | .reason"),
            "operating system directive access failed\n-Permission denied\n-" + lock.path() + "/; " + remedy +
                "\n");
  EXPECT_EQ(Jq(output, out, "select(.database == \"" + missing + "\") | .reason | test(\"need access\")"),
            "false\n");
  // The plain line on standard error gives the same reason.
  const std::size_t line = err.find("database.gdb: unreachable, 0 of 1 statements, ");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_EQ(err.substr(err.find(" s: ", line), 4 + refusal.size() + 2 + remedy.size() + 1),
            " s: " + refusal + "; " + remedy + "\n")
      << err;
  // The server's run alone reached it.
  EXPECT_EQ(QueryValue(viaServer, "select count(*) from T", Login{"SYSDBA", server.password()}), "1");
}
