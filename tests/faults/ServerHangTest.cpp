// A server that stops answering (its process frozen with SIGSTOP) while a run waits on it: a request to
// end the program is met within a bounded time, the log says what happened, and what ran before stays.
//
// A termination request stays noted for the life of the process, so each case here runs in a process of
// its own (as ctest runs them).
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <csignal>

#include "ChildProcess.h"
#include "HeldLine.h"
#include "PrivateServer.h"
#include "ScopedEnv.h"
#include "SignalToTheProcess.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "texts/SystemTexts.h"
#include "work/GracePeriods.h"

namespace faults {
namespace {

using testing_support::HeldLine;
using testing_support::HeldLineLock;
using testing_support::InsertLine;
using testing_support::InterruptedLine;
using testing_support::StatementUnderWay;

using namespace std::chrono_literals;
using testing_support::CrLfText;
using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WindowFixture;
using testing_support::WriteBytes;

// The log file's lines after the date line.
std::vector<std::string> SavedLinesAfterTheDate() {
  return testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt"));
}

// How the operator asks the program to end: a termination signal, or closing the window twice (the first
// close alone lets the run go on to its end).
enum class Ask { Signal, TwoCloses };

struct Hang {
  const char* name;
  bool freeze;  // the server stops answering once the held statement is under way
  Ask ask;
  friend void PrintTo(const Hang& h, std::ostream* os) { *os << h.name; }
};

class ServerHang : public WindowFixture, public ::testing::WithParamInterface<Hang> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    termination::InstallHandlers();
    termination::ServeFromEventLoop(*Application);
  }
};

TEST_P(ServerHang, DuringAStatementUnderWayEndsWithinTheGracePeriodsAndKeepsWhatRanBefore) {
  const Hang& h = GetParam();
  testing_support::PrivateServer server;
  const testing_support::ScopedEnv password("ISC_PASSWORD", server.password());
  const std::string file = dir.file("served.gdb");
  MakeDatabase(file, {testing_support::kUniqueIds});
  const std::string address = server.Address(file);
  // The second line waits on the test's lock until the test lets it go (or for ever, when frozen).
  const std::vector<std::string> script = {InsertLine(1), HeldLine(), InsertLine(2)};
  WriteBytes("script.txt", CrLfText(script));
  const testing_support::Login sysdba{"SYSDBA", server.password()};
  const auto rows = [&] {
    return std::stoi(testing_support::QueryValue(address, "select count(*) from T", sysdba));
  };
  HeldLineLock held(address, sysdba);

  // The real boxes: after a termination request none may wait for the operator, or this would hang.
  boxes::InstallQtPresenter();
  std::chrono::steady_clock::time_point asked;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The first line has committed; the second waits on the test's lock on the server.
    if (Form1->ProgressBar.Position() != 1 || !StatementUnderWay(address, HeldLine(), sysdba)) return;
    probe.stop();
    if (h.freeze) server.Freeze();
    asked = std::chrono::steady_clock::now();
    if (h.ask == Ask::Signal) {
      SignalTheProcess(SIGTERM);
    } else {
      // A second close comes well apart from the first, as an operator gives it: closes close together
      // may be taken for one. The request is the second close.
      Form1->close();
      QTimer::singleShot(1500, [&] {
        asked = std::chrono::steady_clock::now();
        Form1->close();
      });
    }
    // Asked to end first; then a running server lets the line finish.
    if (!h.freeze) held.Rollback();
  });
  QTimer::singleShot(0, [&] {
    if (!Open(*Form1, address)) {
      ADD_FAILURE() << "cannot connect to " << address << ": " << testing::PrintToString(LogLines(*Form1));
      Application->quit();
      return;
    }
    probe.start();
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  // The request is met within 10 s however long the start and the first line took.
  const auto took = std::chrono::steady_clock::now() - asked;
  server.Thaw();
  ASSERT_FALSE(probe.isActive()) << "the held statement was never seen under way";
  EXPECT_LT(took, 10s);

  std::vector<std::string> expected = {S(texts::kLogConnected) + address,
                                       S(texts::kLogLoading) + "script.txt"};
  if (h.freeze) {
    // The cancelled statement failed as any failing line does; only the first line's row stays.
    // (its text ends in CR LF, so the file holds an empty line after it)
    expected.push_back(S(texts::kStatementFailed) + HeldLine());
    expected.push_back("");
    expected.push_back(InterruptedLine(1, 3));
    // The server, running again and then restarted, has rolled back what the dropped connection left.
    held.Rollback();
    server.Stop();
    server.Start();
    EXPECT_EQ(rows(), 1);
  } else {
    // It returned within the grace period: it committed, and the run stopped after it.
    expected.push_back(InterruptedLine(2, 3));
    EXPECT_EQ(rows(), 2);
  }
  EXPECT_EQ(SavedLinesAfterTheDate(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerHang,
                         ::testing::Values(Hang{"FrozenThenSignal", true, Ask::Signal},
                                           Hang{"FrozenThenTwoCloses", true, Ask::TwoCloses},
                                           Hang{"RunningThenSignal", false, Ask::Signal}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ServerHangAtConnect, TheProgramSavesTheLogAndEndsWithoutWaitingForTheConnect) {
  const testing_support::WorkDir dir;
  testing_support::PrivateServer server;
  const std::string file = dir.file("served.gdb");
  testing_support::CreateDatabase(file, {"create table T (ID integer)"});
  WriteBytes(dir.file("logscripts.txt"), "");
  WriteBytes(dir.file("script.txt"), CrLfText({InsertLine(1), InsertLine(2)}));
  server.Freeze();
  testing_support::ChildProcess child(POPRAVKI_RUN_AT_START, {server.Address(file)}, dir.path(),
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"ISC_PASSWORD", server.password()}},
                                      dir.file("output.txt"));
  // The run has reached its connect, which the frozen server never answers, once the kernel has
  // completed the child's connection to the server's port.
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil(
      [&] { return testing_support::ConnectedToLoopbackPort(child.pid(), server.port()); }, 20s))
      << "the program never connected: " << ReadBytes(dir.file("output.txt"));
  ASSERT_FALSE(child.WaitFor(0ms)) << ReadBytes(dir.file("output.txt"));
  const auto asked = std::chrono::steady_clock::now();
  child.Signal(SIGTERM);
  const auto status = child.WaitFor(10s);
  const auto took = std::chrono::steady_clock::now() - asked;
  server.Thaw();
  ASSERT_TRUE(status) << "the program is still waiting for the connect";
  // Not before the statement's grace period: a request met before the run reached its connect would end
  // the program at once, with the same log.
  EXPECT_GE(took, grace::kStatement) << "the program did not wait inside the connect";
  EXPECT_EQ(*status, 0) << ReadBytes(dir.file("output.txt"));
  const std::string log = ReadBytes(dir.file("logscripts.txt"));
  const std::string rest = log.substr(log.find("\r\n") + 2);
  EXPECT_EQ(rest, S(texts::kLogLoading) + "script.txt\r\n" + InterruptedLine(0, 2) + "\r\n");
  EXPECT_EQ(testing_support::QueryValue(file, "select count(*) from T"), "0");
}

}  // namespace
}  // namespace faults
