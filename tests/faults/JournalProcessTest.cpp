// The activity log as the real program writes it, each program a process of its own: every entry on
// disk when it is made, so two programs on one folder both keep their lines, a kill after a run keeps
// the run's, a termination signal after a run is the program's own to take, and a program made to end
// with entries the log would not take puts them on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "WorkDir.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// The entries' texts as the program writes them (Windows-1251).
const std::string kDate = "9 Jan 2027";
const std::string kLoading =
    "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: script.txt";  // Загружаем файл
const std::string kProcessed3 =
    "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: 3";  // Обработано запросов
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";

// Runs `statements` with isql-fb in `folder`, in a process of its own, so this process never loads the
// engine the programs use.
void Isql(const std::string& folder, const std::string& statements) {
  WriteBytes(folder + "/input.sql", statements);
  ChildProcess isql("/usr/bin/isql-fb", {"-q", "-i", "input.sql"}, folder, {{"LC_ALL", "C.UTF-8"}},
                    folder + "/isql.txt");
  EXPECT_EQ(isql.WaitFor(60s), std::optional<int>(0)) << ReadBytes(folder + "/isql.txt");
  std::filesystem::remove(folder + "/input.sql");
  std::filesystem::remove(folder + "/isql.txt");
}

// The program started on `database` with "Добавление глоб. поправок -2" pressed at once (script.txt),
// its clock reading 9 January 2027, in the C locale.
std::unique_ptr<ChildProcess> Start(const std::string& folder, const std::string& database,
                                    const std::string& output) {
  return std::make_unique<ChildProcess>(POPRAVKI_RUN_AT_START, std::vector<std::string>{database}, folder,
                                        std::map<std::string, std::string>{
                                            {"QT_QPA_PLATFORM", "offscreen"},
                                            {"LC_ALL", "C.UTF-8"},
                                            {"LD_PRELOAD", POPRAVKI_FAKETIME},
                                            {"FAKETIME", "@2027-01-09 10:00:00"},
                                            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                        },
                                        output);
}

// What the child has written to `output` so far; nothing before it has made the file.
std::string SoFar(const std::string& output) {
  return std::filesystem::exists(output) ? ReadBytes(output) : std::string();
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The text cut at each CR LF; the text must end in one.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "the log ends in the middle of a line";
  return lines;
}

class JournalProcess : public testing::Test {
 protected:
  void SetUp() override {
    WriteBytes("script.txt",
               "insert into T (ID) values (1)\r\ninsert into T (ID) values (2)\r\n"
               "insert into T (ID) values (3)\r\n");
    for (const char* name : {"a.gdb", "b.gdb"})
      Isql(dir.path(), std::string("create database '") + name +
                           "' user 'SYSDBA';\ncreate table T (ID integer);\n"
                           "commit;\n");
  }

  // The program on a.gdb, with an empty log, until its run's last entry is in the log.
  void RunOnA() {
    WriteBytes("logscripts.txt", "");
    programOnA = Start(dir.path(), "a.gdb", dir.file("a.txt"));
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] { return ReadBytes("logscripts.txt").find(kProcessed3 + "\r\n") != std::string::npos; }, 120s))
        << SoFar(dir.file("a.txt"));
  }

  testing_support::WorkDir dir;
  std::unique_ptr<ChildProcess> programOnA;  // RunOnA's
};

struct CloseOrder {
  const char* name;
  bool firstStartedClosesFirst;
};
void PrintTo(const CloseOrder& c, std::ostream* out) { *out << c.name; }

class TwoPrograms : public JournalProcess, public testing::WithParamInterface<CloseOrder> {};

TEST_P(TwoPrograms, OnOneFolderBothRunsLinesStayWholeWhicheverClosesFirst) {
  WriteBytes("logscripts.txt", "older line\r\n");
  auto a = Start(dir.path(), "a.gdb", dir.file("a.txt"));
  auto b = Start(dir.path(), "b.gdb", dir.file("b.txt"));
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] { return Occurrences(ReadBytes("logscripts.txt"), kProcessed3) == 2; }, 120s))
      << ReadBytes("logscripts.txt") << SoFar(dir.file("a.txt")) << SoFar(dir.file("b.txt"));
  ChildProcess& first = GetParam().firstStartedClosesFirst ? *a : *b;
  ChildProcess& second = GetParam().firstStartedClosesFirst ? *b : *a;
  for (ChildProcess* program : {&first, &second}) {
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program->Catches(SIGTERM); }, 20s));
    program->Signal(SIGTERM);
    ASSERT_EQ(program->WaitFor(30s), std::optional<int>(0));
  }
  const std::string log = ReadBytes("logscripts.txt");
  ASSERT_EQ(log.rfind("older line\r\n", 0), 0u) << log;
  std::vector<std::string> lines = CrLfLines(log.substr(12));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected{kDate, kDate, kLoading, kLoading, kProcessed3, kProcessed3};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << log;
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoPrograms,
                         testing::Values(CloseOrder{"FirstStartedClosesFirst", true},
                                         CloseOrder{"LastStartedClosesFirst", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(JournalProcess, AKillAfterARunLeavesTheRunsLinesInTheLog) {
  ASSERT_NO_FATAL_FAILURE(RunOnA());
  programOnA->Signal(SIGKILL);
  ASSERT_EQ(programOnA->WaitFor(30s), std::optional<int>(128 + SIGKILL));
  EXPECT_EQ(ReadBytes("logscripts.txt"), kDate + "\r\n" + kLoading + "\r\n" + kProcessed3 + "\r\n");
}

struct ThreadSignals {
  unsigned long long blocked = 0;  // SigBlk
  bool waitingForSignals = false;  // in sigtimedwait, where its mask shows the awaited ones unblocked
};

// Each thread of process `pid`, as /proc shows it.
std::vector<ThreadSignals> EachThread(pid_t pid) {
  std::vector<ThreadSignals> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    ThreadSignals thread;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) thread.blocked = std::stoull(line.substr(7), nullptr, 16);
    long call = -1;
    std::ifstream(task.path() / "syscall") >> call;
    thread.waitingForSignals = call == SYS_rt_sigtimedwait;
    threads.push_back(thread);
  }
  return threads;
}

// The Firebird client, once used, has handlers of its own for SIGINT and SIGTERM, which wake a thread of
// the client's to shut the client down on its own while the program is ending; an end under that
// thread crashes the process, now and then. So after a run, with the client's threads there, no thread
// of the process may take those signals but the program's own, which waits for them: every other thread
// blocks them.
TEST_F(JournalProcess, AfterARunOneThreadTakesTheTerminationSignalsAndTheEndKeepsTheLog) {
  ASSERT_NO_FATAL_FAILURE(RunOnA());
  const std::vector<ThreadSignals> threads = EachThread(programOnA->pid());
  // The window's, the database thread, the client's own and the one that waits at least.
  EXPECT_GE(threads.size(), 4u);
  int waiting = 0;
  for (const ThreadSignals& thread : threads) {
    if (thread.waitingForSignals) {
      ++waiting;
      continue;
    }
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
      EXPECT_TRUE((thread.blocked >> (signal - 1)) & 1ULL)
          << "a thread takes signal " << signal << std::hex << " (SigBlk " << thread.blocked << ")";
  }
  EXPECT_EQ(waiting, 1);
  programOnA->Signal(SIGTERM);
  ASSERT_EQ(programOnA->WaitFor(30s), std::optional<int>(0)) << SoFar(dir.file("a.txt"));
  EXPECT_EQ(ReadBytes("logscripts.txt"), kDate + "\r\n" + kLoading + "\r\n" + kProcessed3 + "\r\n");
}

TEST_F(JournalProcess, AnEndWithEntriesTheLogWouldNotTakePutsThemOnStandardErrorWithStatusOne) {
  std::filesystem::remove("script.txt");  // the run fails at once, and its box waits
  WriteBytes("logscripts.txt", "kept\r\n");
  ::chmod("logscripts.txt", 0444);  // readable, so the program starts; no entry can be written
  const std::string output = dir.file("a.txt");
  auto program = Start(dir.path(), "a.gdb", output);
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] { return SoFar(output).find("run_at_start: script.txt: Cannot open file") != std::string::npos; },
      60s))
      << SoFar(output);
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program->Catches(SIGTERM); }, 20s));
  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitFor(30s), std::optional<int>(1)) << ReadBytes(output);
  EXPECT_EQ(ReadBytes("logscripts.txt"), "kept\r\n");
  // The entries in UTF-8, each a line of its own, after the line that says why they are here.
  const std::string streams = ReadBytes(output);
  const std::string expected =
      "run_at_start: Cannot create file logscripts.txt.\n"
      "run_at_start: logscripts.txt: the log could not be written; the entries it lacks follow, one a line\n"
      "run_at_start: 9 Jan 2027\n"
      "run_at_start: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "
      "\xD0\xB2\xD1\x8B\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
      "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD0\xB0:  \n";
  ASSERT_GE(streams.size(), expected.size()) << streams;
  EXPECT_EQ(streams.substr(streams.size() - expected.size()), expected) << streams;
}

}  // namespace
}  // namespace faults
