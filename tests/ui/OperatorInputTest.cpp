// The window as an operator drives it, on a private X server with a window manager: clicks and keys
// through the server (XTest, by xdotool), the window manager's own close (wmctrl). A run's statements go
// to a private Firebird server, where the test watches them from an attachment of its own.
//
// Input during a command is thrown away, so a script is never applied twice; a first close waits for
// the run and then closes at once; a second close ends the program like a termination signal; Enter
// presses the focused button.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <memory>
#include <optional>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
#include "ServedWindow.h"
#include "TestText.h"
#include "work/GracePeriods.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::CrLfText;
using testing_support::HeldLine;
using testing_support::HeldLineLock;
using testing_support::InsertLine;
using testing_support::InterruptedLine;

class OperatorInput : public ServedWindowTest {
 protected:
  // Holds the held line's row on the server until Release (or the test's end).
  void HoldTheLine() { held_ = std::make_unique<HeldLineLock>(address_, Sysdba()); }
  void Release() { held_->Rollback(); }
  // Waits until the held line is with the server, waiting on the test's lock (its monitoring tables).
  void WaitForTheHeldLine() {
    ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba(),
                                                           std::chrono::milliseconds(XSession::kWaitMs)))
        << "the held line never ran";
  }

  std::unique_ptr<HeldLineLock> held_;
};

// Input during a run, given as the operator gives it: how the run is started, and what comes while its
// slow first line is with the server.
struct DuringARun {
  const char* name;
  bool byKeys;  // Tab to "Добавление глоб. поправок -2" and Space, else a click on it
  friend void PrintTo(const DuringARun& c, std::ostream* os) { *os << c.name; }
};

class InputDuringARun : public OperatorInput, public ::testing::WithParamInterface<DuringARun> {};

TEST_P(InputDuringARun, IsThrownAwaySoTheScriptIsAppliedOnce) {
  WriteBytes("script.txt", CrLfText({HeldLine(), InsertLine(1)}));
  HoldTheLine();
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  if (GetParam().byKeys) {
    // The path field has the focus first.
    program().Keys({"Tab", "space"});
  } else {
    program().Click(kButton1);
  }
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  if (GetParam().byKeys) {
    program().Keys({"space"});
  } else {
    // Two more presses of the same button while its script runs.
    ASSERT_FALSE(session().Run("xdotool", {"click", "--repeat", "2", "--delay", "150", "1"}).isNull());
  }
  // The presses are with the X server; the run may end now. What is still queued at its end is thrown
  // away with the rest.
  Release();
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return Rows() >= 2; }, 20s));
  // The close comes through the X server after the presses, so the program takes it up after them: a
  // press held back would have started a second run before it (whose held line fails on the key, its box
  // then holding the program up), and the program's end and its log show there was none.
  program().Close();
  ASSERT_EQ(program().ExitCode(), 0);
  EXPECT_EQ(Rows(), 2) << "the script ran again";
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", kProcessed + "2"}));
}

INSTANTIATE_TEST_SUITE_P(Table, InputDuringARun,
                         ::testing::Values(DuringARun{"ThreeClicks", false}, DuringARun{"SpaceAgain", true}),
                         [](const auto& row) { return std::string(row.param.name); });

struct EnterCase {
  const char* name;
  QStringList keys;                // from the window's first focus, the path field
  std::vector<std::string> added;  // the log's lines after the date line, once the window has closed
  bool dialog = false;             // the open dialog comes up (and is cancelled with Escape)
  friend void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }
};

class EnterOnAControl : public OperatorInput, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnAControl, PressesTheFocusedButtonAndNothingElse) {
  const EnterCase& c = GetParam();
  WriteBytes("script.txt", CrLfText({InsertLine(1)}));
  WriteBytes("script1.txt", CrLfText({InsertLine(2), InsertLine(3)}));
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Keys(c.keys);
  if (c.dialog) {
    ASSERT_FALSE(program().WaitForOtherWindow().isEmpty()) << "the open dialog did not come up";
    program().Keys({"Escape"});
  }
  // The close comes through the X server after the keys: a run they started has ended (a close during
  // it waits for it) once the program has.
  program().Close();
  ASSERT_EQ(program().ExitCode(), 0);
  EXPECT_EQ(LogAfterTheDate(), c.added);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnterOnAControl,
    ::testing::Values(
        EnterCase{"ReturnOnButton1", {"Tab", "Return"}, {kLoading + "script.txt", kProcessed + "1"}},
        // The guarded command: N_POPR holds no global correction, so script1.txt runs.
        EnterCase{"KeypadEnterOnButton2",
                  {"Tab", "Tab", "Tab", "KP_Enter"},
                  {kLoading + "script1.txt", kProcessed + "2"}},
        EnterCase{"ReturnOnBitBtn1", {"Tab", "Tab", "Return"}, {}, true},
        EnterCase{"ReturnInThePathField", {"Return"}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OperatorInput, OneCloseDuringARunLetsItFinishThenClosesAtOnce) {
  WriteBytes("script.txt", CrLfText({InsertLine(1), HeldLine(), InsertLine(2), InsertLine(3)}));
  HoldTheLine();
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Click(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  // The close is held while the line waits, once the program has taken it. Then the run goes on to its
  // end.
  ASSERT_TRUE(program().CloseTaken()) << "the program did not take the close";
  Release();
  // The run's end is when its last row is in; the window must close within a second of it, with nothing
  // further from the desktop. It has closed once its close handler has saved the log (the process's own
  // end comes after, and takes as long as the machine's load, or a sanitizer's check at exit, makes it).
  const int all = 4;
  const std::string saved = kProcessed + "4";
  std::optional<Clock::time_point> runEnded, closed;
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (program().process().state() != QProcess::NotRunning && !deadline.hasExpired()) {
    if (!runEnded && Rows() == all) runEnded = Clock::now();
    if (!closed && ReadBytes("logscripts.txt").find(saved) != std::string::npos) closed = Clock::now();
    program().process().waitForFinished(10);
  }
  if (!closed) closed = Clock::now();
  ASSERT_EQ(program().ExitCode(0ms), 0) << "the program did not end after the run";
  ASSERT_TRUE(runEnded || Rows() == all) << "not every line ran";
  if (runEnded) {
    EXPECT_LT(*closed - *runEnded, 1s) << "the held close waited after the run";
  }
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", kProcessed + "4"}));
}

TEST_F(OperatorInput, TwoClosesDuringARunStopItAfterTheStatementUnderWay) {
  WriteBytes("script.txt",
             CrLfText({InsertLine(1), HeldLine(), InsertLine(2), InsertLine(3), InsertLine(4)}));
  HoldTheLine();
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Click(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  // Two closes 1.5 s apart, each with the program before the test goes on: the line still waits on the
  // test's lock while the program takes up the second; then the line ends well within its grace period.
  ASSERT_TRUE(program().CloseTaken()) << "the program did not take the first close";
  QThread::msleep(XProgram::kClosesApartMs);
  ASSERT_TRUE(program().CloseTaken()) << "the program did not take the second close";
  Release();
  ASSERT_EQ(program().ExitCode(), 0);
  // The held line finished and committed; lines 3 to 5 did not run.
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", InterruptedLine(2, 5)}));
}

TEST_F(OperatorInput, TwoClosesEndTheProgramWhenTheServerStopsAnswering) {
  // The second line waits on the test's lock when the server freezes.
  WriteBytes("script.txt", CrLfText({InsertLine(1), HeldLine(), InsertLine(2)}));
  HoldTheLine();
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Click(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  server().Freeze();
  const Clock::time_point asked = program().TwoCloses();
  const auto [status, took] = EndAfter(asked, 15s);
  ASSERT_EQ(status, 0) << "the program did not end";
  EXPECT_LT(took, grace::kStatement + grace::kCancel + grace::kAbort + 2s);
  // The cancelled statement failed as any failing line does (its text ends in CR LF, so an empty line
  // follows it in the file), then the run's interruption line.
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", kFailed + HeldLine(), "",
                                                         InterruptedLine(1, 3)}));
  // The server, restarted, has rolled back what the dropped connection left: only line 1 stays.
  Release();
  server().Stop();
  server().Start();
  EXPECT_EQ(Rows(), 1);
}

// The program as its entry point starts it, pressing "-2" at once: the run's first statement connects,
// and the frozen server never answers the connect, which nothing can interrupt. Two closes end the
// program after the statement's grace period, leaving the connect's thread behind: the log is saved and
// nothing it may still use is destroyed.
TEST_F(OperatorInput, TwoClosesDuringAConnectThatNeverReturnsEndTheProgram) {
  WriteBytes("script.txt", CrLfText({InsertLine(1), InsertLine(2)}));
  server().Freeze();
  ASSERT_NO_FATAL_FAILURE(StartBinary(POPRAVKI_RUN_AT_START, {QString::fromStdString(address_)}));
  // The run has reached its connect once the kernel has completed the child's connection to the server.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] { return testing_support::ConnectedToLoopbackPort(pid_t(program().pid()), server().port()); },
      std::chrono::milliseconds(XSession::kWaitMs)))
      << "the program never connected";
  ASSERT_EQ(program().process().state(), QProcess::Running);
  const Clock::time_point asked = program().TwoCloses();
  const auto [status, took] = EndAfter(asked, 15s);
  ASSERT_EQ(status, 0) << "the program did not end: " << program().StandardError();
  // Through the statement's grace period, so by the path that leaves the connect behind, and within it.
  EXPECT_GE(took, grace::kStatement);
  EXPECT_LT(took, grace::kStatement + 3s);
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", InterruptedLine(0, 2)}));
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace ui_test
