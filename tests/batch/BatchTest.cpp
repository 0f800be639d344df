// popravki-batch as the operator runs it: the real executable as a process, on real embedded databases
// and on a private server, its standard output, standard error, exit status and the log's bytes read
// back, and the rows read back from the databases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "BatchProcess.h"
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
using namespace batch_test;

// The outcomes the state recorded, in order.
const char* const kEnded = "select(.entry == \"ended\") | .result";

// A bash script run in `dir` as the operator would type it, with popravki-batch as "$0" and `args` after
// it; its own output in shell.out. Only the program runs on the fixed clock: a shell under libfaketime
// shares its clock's semaphore with every subshell it forks, and the first subshell to end removes it,
// so a program started after that fails in libfaketime itself (status 1) before its main.
class Shell {
 public:
  Shell(const WorkDir& dir, const std::string& script, const std::vector<std::string>& args,
        std::map<std::string, std::string> env = {})
      : process_("/bin/bash", Arguments(script, DatedBatch(dir), args), dir.path(),
                 ShellEnvironment(std::move(env)), dir.file("shell.out")) {}
  static std::vector<std::string> Arguments(const std::string& script, const std::string& batch,
                                            const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", script, batch};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ChildProcess& process() { return process_; }

 private:
  // The program behind an exec, so that its process is the one the shell started: the clock's variables
  // are given to it alone.
  static std::string DatedBatch(const WorkDir& dir) {
    std::string exec = "#!/bin/sh\nexec /usr/bin/env";
    for (const auto& [name, value] : Environment())
      if (name.rfind("FAKETIME", 0) == 0 || name == "LD_PRELOAD") exec += " '" + name + "=" + value + "'";
    const std::string file = dir.file("dated-batch");
    WriteBytes(file, exec + " '" + kBatch + "' \"$@\"\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  static std::map<std::string, std::string> ShellEnvironment(std::map<std::string, std::string> env) {
    std::map<std::string, std::string> all = Environment(std::move(env));
    std::erase_if(all, [](const auto& entry) {
      return entry.first.rfind("FAKETIME", 0) == 0 || entry.first == "LD_PRELOAD";
    });
    return all;
  }
  ChildProcess process_;
};

// The first child of the process `pid` (a shell's command), 0 while it has none.
pid_t ChildOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  return file >> child ? child : 0;
}

// The screen a terminal shows after `bytes`: rows of text, with the few controls the program and script(1)
// send: CR, LF, ESC [ N F (up N rows, to the first column) and ESC [ J (clear to the end of the screen).
std::vector<std::string> Render(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
      column = 0;
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
      const int n = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 1;
      if (end < bytes.size() && bytes[end] == 'F') {
        row = row >= std::size_t(n) ? row - std::size_t(n) : 0;
        column = 0;
      } else if (end < bytes.size() && bytes[end] == 'J') {
        rows[row].resize(std::min(rows[row].size(), column));
        rows.resize(row + 1);
      }
      i = end;
    } else {
      std::string& text = rows[row];
      if (text.size() < column) text.resize(column, ' ');
      if (column < text.size())
        text[column] = c;
      else
        text.push_back(c);
      ++column;
    }
  }
  return rows;
}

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
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")),
               "select(.entry == \"ended\") | .database + \" \" + .result"),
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

// Whether the process `pid` ignores `signal`, as its status in /proc says.
bool Ignores(pid_t pid, int signal) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);)
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// The window ignores SIGPIPE too: a closed standard error fails a report's write and ends nothing.
TEST_F(BatchTest, TheWindowIgnoresSigpipe) {
  WriteBytes(dir.file("logscripts.txt"), "");
  ChildProcess window(POPRAVKI_BINARY, {}, dir.path(), Environment({{"QT_QPA_PLATFORM", "offscreen"}}),
                      dir.file("window.out"));
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return window.Catches(SIGTERM); }, 20s));
  EXPECT_TRUE(Ignores(window.pid(), SIGPIPE));
  window.Signal(SIGTERM);
  EXPECT_EQ(window.WaitFor(30s), std::optional<int>(0));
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

// `| head -1`: the reader goes after the first result. The next result's write finds it gone: no further
// database starts, the records are written, and the program ends by SIGPIPE (141 in the pipeline). The
// same command again finishes the rollout: every line's effect once.
TEST_F(ServerBatch, AClosedPipeEndsTheRunBySigpipeWithItsRecordsWritten) {
  MakeBase("l3.gdb", {kUniqueIds});
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  const std::vector<std::string> args{"--json",  "--state",    "state.jsonl", "--script",
                                      "fix.txt", At("h1.gdb"), At("h2.gdb"),  "l3.gdb"};
  std::optional<HeldLineLock> held(std::in_place, At("h2.gdb"), Sysdba());
  // head's side closes its end of the pipe before it says it is done: after head.done nothing reads.
  Shell shell(dir,
              "\"$0\" \"$@\" 2>batch.err | { head -1 >head.txt; exec 0<&-; touch head.done; }\n"
              "echo \"${PIPESTATUS[0]}\" >status.txt",
              args, Password());
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return FileExists(dir.file("head.done")); }, 30s));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h2.gdb"), Sysdba()));
  held.reset();
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("shell.out"));
  EXPECT_EQ(ReadBytes(dir.file("status.txt")), "141\n") << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("head.txt")), kSummary), At("h1.gdb") + " applied 3 0\n");
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), kEnded), "applied\napplied\n");
  EXPECT_EQ(Count("l3.gdb"), "0");
  const Result again = RunBatch(dir, args, Password());
  ASSERT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(Jq(dir, again.out, ".result"), "skipped\nskipped\napplied\n");
  for (const std::string& database : {At("h1.gdb"), At("h2.gdb")}) EXPECT_EQ(Count(database, Sysdba()), "3");
  EXPECT_EQ(Count(dir.file("l3.gdb")), "3");
}

// Ctrl-C on `... | tee r.jsonl`: SIGINT reaches the whole pipeline and tee ends first. The program
// finishes the held statement within its grace period, records it, and ends by SIGINT, the signal that
// came first, not by the closed pipe.
TEST_F(ServerBatch, CtrlCOnAPipeThroughTeeEndsBySigintWithTheRecordWritten) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  const std::vector<std::string> args{"--json",  "--state",    "state.jsonl", "--script",
                                      "fix.txt", At("h1.gdb"), At("h2.gdb")};
  HeldLineLock held(At("h1.gdb"), Sysdba());
  // The trap keeps the shell on after Ctrl-C so that it can say the pipeline's statuses.
  Shell shell(dir,
              "trap : INT\n"
              "{ echo $BASHPID >batch.pid; exec \"$0\" \"$@\" 2>batch.err; } | tee r.jsonl >/dev/null\n"
              "echo \"${PIPESTATUS[@]}\" >status.txt",
              args, Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  const pid_t batch = std::stoi(ReadBytes(dir.file("batch.pid")));
  ::kill(-shell.process().pid(), SIGINT);  // the terminal's Ctrl-C: the process group
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return NothingPending(batch); }, 10s));
  held.Rollback();
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("shell.out"));
  EXPECT_EQ(ReadBytes(dir.file("status.txt")), "130 130\n") << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(
      Jq(dir, ReadBytes(dir.file("state.jsonl")), std::string(kEnded) + " + \" \" + (.statements|tostring)"),
      "interrupted 2\n");
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
  // Run again: what the interrupted database committed is known, so it is left to the operator.
  const Result again = RunBatch(dir, args, Password());
  EXPECT_EQ(Jq(dir, again.out, ".result"), "needs-attention\napplied\n") << again.err;
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "3");
}

// A bash loop around the program, Ctrl-C to its process group: the program ends by SIGINT, so bash
// stops the loop instead of starting the next run.
TEST_F(ServerBatch, CtrlCStopsAShellLoopAroundTheProgram) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Shell shell(dir, "for i in 1 2 3; do \"$0\" --script fix.txt \"$1\" 2>>batch.err; echo $? >>loop.txt; done",
              {At("h1.gdb")}, Password());
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  const pid_t batch = ChildOf(shell.process().pid());
  ASSERT_NE(batch, 0);
  ::kill(-shell.process().pid(), SIGINT);
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return NothingPending(batch); }, 10s));
  held.Rollback();
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(130)) << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(shell.process().EndSignal(), SIGINT);
  EXPECT_FALSE(FileExists(dir.file("loop.txt"))) << ReadBytes(dir.file("loop.txt"));
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  EXPECT_EQ(log.find(kLoading), log.rfind(kLoading)) << "the script was loaded more than once: " << log;
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "2");
}

// The same signal to the program alone ends it by that signal, not by an exit with 128+N.
TEST_P(TerminationDuringARun, EndsByTheSignalItself) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  Batch batch(dir, {"--script", "fix.txt", At("h1.gdb")}, Password());
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return batch.process().Catches(GetParam().signal); }, 20s));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  batch.process().Signal(GetParam().signal);
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return NothingPending(batch.process().pid()); }, 10s));
  held.Rollback();
  const Result r = batch.Wait();
  ASSERT_EQ(r.status, std::optional<int>(GetParam().status)) << r.err;
  EXPECT_EQ(batch.process().EndSignal(), GetParam().signal);
  EXPECT_NE(r.out.find(": interrupted, 2 of 3 statements"), std::string::npos) << r.out;
}

// A full disk under the results: reported on standard error, status 2, and the database's record kept.
TEST_F(BatchTest, AResultThatCannotBeWrittenIsReportedWithStatusTwo) {
  MakeBase("f.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  Shell shell(dir, "\"$0\" \"$@\" >/dev/full 2>batch.err; echo $? >status.txt",
              {"--json", "--state", "state.jsonl", "--script", "fix.txt", "f.gdb"});
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(0));
  EXPECT_EQ(ReadBytes(dir.file("status.txt")), "2\n");
  EXPECT_EQ(ReadBytes(dir.file("batch.err")), "popravki-batch: standard output: No space left on device\n");
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("state.jsonl")), kEnded), "applied\n");
  EXPECT_EQ(Count(dir.file("f.gdb")), "1");
}

// Results on standard output, one line each; the engine's reason on standard error once.
TEST_F(BatchTest, PlainResultsGoToStandardOutputAndReasonsOnceToStandardError) {
  MakeBase("o.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  const Result r = RunBatch(dir, {"--script", "fix.txt", "o.gdb", "gone.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  ASSERT_EQ(r.out.rfind("o.gdb: applied, 1 of 1 statements, ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\ngone.gdb: unreachable, 0 of 1 statements, "), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_EQ(r.err.rfind("popravki-batch: connect to gone.gdb: I/O error", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

struct BadUsage {
  const char* name;
  std::vector<std::string> args;
  std::string reason;
};
void PrintTo(const BadUsage& u, std::ostream* out) { *out << u.name; }

class Usage : public BatchTest, public ::testing::WithParamInterface<BadUsage> {};

TEST_P(Usage, IsOneLineAndAPointerToHelp) {
  MakeBase("u.gdb");
  const Result r = RunBatch(dir, GetParam().args);
  EXPECT_EQ(r.status, std::optional<int>(2));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "popravki-batch: " + GetParam().reason + "\nTry 'popravki-batch --help'.\n");
  EXPECT_FALSE(FileExists(dir.file("logscripts.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Usage,
    ::testing::Values(
        BadUsage{"UnknownLong", {"--bogus", "-1", "u.gdb"}, "unknown option --bogus"},
        BadUsage{"UnknownShortInABundle", {"-1x", "u.gdb"}, "unknown option -x"},
        BadUsage{"FlagGivenAValue", {"--json=yes", "-1", "u.gdb"}, "option --json takes no value"},
        BadUsage{"ValueMissing", {"-1", "u.gdb", "--jobs"}, "option --jobs needs a value"},
        BadUsage{
            "NoWholeNumber", {"-j", "2x", "-1", "u.gdb"}, "option --jobs takes a whole number of at least 1"},
        BadUsage{"TwoCommands", {"-12", "u.gdb"}, "give exactly one of -1, -2 and --script FILE"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BatchTest, ShortOptionsBundleAndHelpIsDashH) {
  MakeBase("b1.gdb");
  MakeBase("b2.gdb");
  Script("script.txt", {"insert into T (ID) values (1)"});
  const Result r = RunBatch(dir, {"-2j", "2", "--json", "b1.gdb", "b2.gdb"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  // Two jobs: in the order they ended.
  const std::string results = Jq(dir, r.out, "[.database, .result] | join(\" \")");
  EXPECT_TRUE(results == "b1.gdb applied\nb2.gdb applied\n" || results == "b2.gdb applied\nb1.gdb applied\n")
      << results;
  const Result help = RunBatch(dir, {"-h"});
  EXPECT_EQ(help.status, std::optional<int>(0));
  EXPECT_NE(help.out.find("-j, --jobs N"), std::string::npos) << help.out;
}

// A list saved by Notepad: UTF-8 with a byte-order mark, CR LF, a comment first.
TEST_F(BatchTest, AListsByteOrderMarkIsSkipped) {
  MakeBase("n.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  WriteBytes(dir.file("branches.txt"), "\xEF\xBB\xBF# the branches\r\nn.gdb\r\n");
  const Result r = RunBatch(dir, {"--json", "--script", "fix.txt", "--databases", "branches.txt"});
  ASSERT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_EQ(Jq(dir, r.out, kSummary), "n.gdb applied 1 0\n");
}

// A list may be a pipe: a shell's <(...), standard input, and a named pipe whose writer comes only after
// the program has opened it (the open does not wait for one).
TEST_F(BatchTest, AListMayBeAPipe) {
  for (int i = 1; i <= 3; ++i) MakeBase("q" + std::to_string(i) + ".gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  ASSERT_EQ(::mkfifo(dir.file("list.fifo").c_str(), 0600), 0);
  Shell shell(dir,
              "echo q2.gdb | \"$0\" \"$@\" --databases <(echo q1.gdb) --databases - >out.jsonl 2>batch.err",
              {"--json", "--script", "fix.txt", "--databases", "list.fifo"});
  int writer = -1;
  // Opening for writing without a wait succeeds only once a reader holds the pipe open.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] { return (writer = ::open(dir.file("list.fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 20s));
  ASSERT_EQ(::write(writer, "q3.gdb\n", 7), 7);
  ::close(writer);
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("out.jsonl")), kSummary),
            "q3.gdb applied 1 0\nq1.gdb applied 1 0\nq2.gdb applied 1 0\n");
}

TEST_F(BatchTest, AListThatIsAFolderEndsWithStatusTwo) {
  MakeBase("d.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  ASSERT_EQ(::mkdir(dir.file("branches").c_str(), 0700), 0);
  const Result r = RunBatch(dir, {"--script", "fix.txt", "--databases", "branches", "d.gdb"});
  EXPECT_EQ(r.status, std::optional<int>(2));
  EXPECT_EQ(r.err, "popravki-batch: branches: the list of databases cannot be read: Is a directory\n");
  EXPECT_EQ(Count(dir.file("d.gdb")), "0");
}

// A name in Windows-1251 bytes: the JSON is UTF-8 that Python's json and jq read alike.
TEST_F(BatchTest, JsonOfAWindows1251NameIsValidUtf8) {
  Script("fix.txt", {"insert into T (ID) values (1)"});
  const std::string name = "\xE1\xE0\xE7\xE0.gdb";  // "база.gdb" in Windows-1251, a missing file
  const Result r = RunBatch(dir, {"--json", "--script", "fix.txt", name});
  ASSERT_EQ(r.status, std::optional<int>(1)) << r.err;
  const std::string utf8 = "\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.gdb\n";
  EXPECT_EQ(Jq(dir, r.out, ".database"), utf8);
  WriteBytes(dir.file("r.jsonl"), r.out);
  ChildProcess python("/usr/bin/python3",
                      {"-c",
                       "import json, sys\n"
                       "for line in open('r.jsonl', encoding='utf-8'):\n"
                       "    sys.stdout.buffer.write((json.loads(line)['database'] + '\\n').encode())"},
                      dir.path(), Environment(), dir.file("python.out"));
  ASSERT_EQ(python.WaitFor(30s), std::optional<int>(0)) << ReadBytes(dir.file("python.out"));
  EXPECT_EQ(ReadBytes(dir.file("python.out")), utf8);
}

// With TERM=dumb a terminal gets no live lines and no table: the plain lines, and no control sequence.
TEST_F(BatchTest, ADumbTerminalGetsPlainLines) {
  MakeBase("t1.gdb");
  Script("fix.txt", {"insert into T (ID) values (1)"});
  ChildProcess terminal("/usr/bin/script",
                        {"-q", "-e", "-c", kBatch + " --script fix.txt t1.gdb 2>&1", "/dev/null"}, dir.path(),
                        Environment({{"TERM", "dumb"}}), dir.file("tty.out"));
  ASSERT_EQ(terminal.WaitFor(60s), std::optional<int>(0));
  const std::string out = ReadBytes(dir.file("tty.out"));
  EXPECT_EQ(out.rfind("t1.gdb: applied, 1 of 1 statements, ", 0), 0u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("DATABASE"), std::string::npos) << out;
}

// --json on a terminal, two jobs: the second database's JSON line comes while the first's live line is
// shown, and stays whole on the screen; at the end the screen holds both JSON lines and the table, and
// no live line.
TEST_F(ServerBatch, OnATerminalJsonLinesAreNeverOverwrittenByTheLiveLines) {
  Script("fix.txt", {InsertLine(1), HeldLine(), InsertLine(2)});
  HeldLineLock held(At("h1.gdb"), Sysdba());
  ChildProcess terminal(
      "/usr/bin/script",
      {"-q", "-f", "-e", "-c",
       kBatch + " --jobs 2 --json --script fix.txt " + At("h1.gdb") + " " + At("h2.gdb") + " 2>&1",
       "/dev/null"},
      dir.path(), Environment(Password()), dir.file("tty.out"));
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(At("h1.gdb"), Sysdba()));
  const std::string json2 = "{\"database\":\"" + At("h2.gdb") + "\",\"result\":\"applied\"";
  const std::string live = At("h1.gdb") + " [";
  // The live line drawn again after h2's JSON line: the moment the old view erased it.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] {
        const std::string out = ReadBytes(dir.file("tty.out"));
        const std::size_t at = out.find(json2);
        return at != std::string::npos && out.find(live, at) != std::string::npos;
      },
      20s))
      << ReadBytes(dir.file("tty.out"));
  std::vector<std::string> screen = Render(ReadBytes(dir.file("tty.out")));
  const auto shown = [&](const std::string& start) {
    return std::any_of(screen.begin(), screen.end(),
                       [&](const std::string& row) { return row.starts_with(start); });
  };
  EXPECT_TRUE(shown(json2)) << ReadBytes(dir.file("tty.out"));
  EXPECT_TRUE(shown(live));
  held.Rollback();
  ASSERT_EQ(terminal.WaitFor(60s), std::optional<int>(0));
  screen = Render(ReadBytes(dir.file("tty.out")));
  EXPECT_TRUE(shown(json2));
  EXPECT_TRUE(shown("{\"database\":\"" + At("h1.gdb") + "\",\"result\":\"applied\""));
  EXPECT_TRUE(shown("DATABASE"));
  EXPECT_FALSE(shown(live)) << "a live line is left on the screen";
}

// Credentials name a server however its databases are named: a line in the URL form covers the
// "host/port:" form and the other way round, a quoted name holds a blank, and the file may be a pipe.
// The environment's password is wrong: only a line of the file lets a database in.
TEST_F(ServerBatch, CredentialsMatchTheServerInEveryForm) {
  MakeBase("with blank.gdb", {kUniqueIds});
  Script("fix.txt", {InsertLine(1)});
  const std::string port = std::to_string(server.port());
  const std::string pw = server.password();
  WriteBytes(dir.file("logins"), "inet://127.0.0.1:" + port + " SYSDBA " + pw + "\n");
  ::chmod(dir.file("logins").c_str(), 0600);
  const Result url = RunBatch(dir, {"--json", "--credentials", "logins", "--script", "fix.txt", At("h1.gdb")},
                              {{"ISC_PASSWORD", "wrong-one"}});
  EXPECT_EQ(Jq(dir, url.out, ".result"), "applied\n") << url.err;
  // A line for the server's default port is another server.
  WriteBytes(dir.file("logins"), "127.0.0.1 SYSDBA " + pw + "\n");
  const Result other =
      RunBatch(dir, {"--json", "--credentials", "logins", "--script", "fix.txt", At("h2.gdb")},
               {{"ISC_PASSWORD", "wrong-one"}});
  EXPECT_EQ(Jq(dir, other.out, ".result"), "unreachable\n") << other.err;
  Shell shell(dir,
              "\"$0\" \"$@\" --credentials <(printf '%s SYSDBA %s\\n\"%s\" SYSDBA %s\\n' \"$SERVER\" \"$PW\" "
              "\"$BLANK\" "
              "\"$PW\") >piped.jsonl 2>batch.err",
              {"--json", "--script", "fix.txt", "inet://127.0.0.1:" + port + "/" + dir.file("h2.gdb"),
               At("with blank.gdb")},
              {{"ISC_PASSWORD", "wrong-one"},
               {"SERVER", "127.0.0.1/" + port},
               {"PW", pw},
               {"BLANK", At("with blank.gdb")}});
  ASSERT_EQ(shell.process().WaitFor(60s), std::optional<int>(0)) << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(Jq(dir, ReadBytes(dir.file("piped.jsonl")), ".result"), "applied\napplied\n")
      << ReadBytes(dir.file("batch.err"));
  EXPECT_EQ(Count(At("h1.gdb"), Sysdba()), "1");
  EXPECT_EQ(Count(At("h2.gdb"), Sysdba()), "1");
  EXPECT_EQ(Count(At("with blank.gdb"), Sysdba()), "1");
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
  // Standard error gives the same reason once, and the remedy; the result itself is only in the JSON.
  EXPECT_NE(
      err.find("popravki-batch: connect to database.gdb: " + refusal + "\npopravki-batch: " + remedy + "\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find("database.gdb: unreachable"), std::string::npos) << err;
  // The server's run alone reached it.
  EXPECT_EQ(QueryValue(viaServer, "select count(*) from T", Login{"SYSDBA", server.password()}), "1");
}
