// A termination signal that arrives while a command runs: the command finishes its statement, the log is
// saved with everything the run added so far, and the program ends with status 0.
//
// The request stays noted for the life of the process, so each case here must run in a process of its
// own (as ctest runs them).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <csignal>

#include "FixedToday.h"
#include "HeldLine.h"
#include "SignalToTheProcess.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "log/ActivityLog.h"
#include "texts/SystemTexts.h"

namespace faults {
namespace {

using testing_support::HeldLine;
using testing_support::HeldLineLock;
using testing_support::InsertLine;
using testing_support::InterruptedLine;
using testing_support::kHeldId;
using testing_support::kUniqueIds;
using testing_support::StatementUnderWay;

using testing_support::Inserts;
using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WindowFixture;
using testing_support::WriteBytes;

class Termination : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    termination::InstallHandlers();
    termination::ServeFromEventLoop(*Application);
  }

  // The date line then reads "5 Mar 2026", the C locale's short form (d MMM yyyy).
  testing_support::FixedToday today{QDate(2026, 3, 5)};
};

TEST_F(Termination, DuringARunTakesEffectAfterTheCurrentStatementAndSavesTheLog) {
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file, {kUniqueIds});
  // Line 100 of 200 waits on the test's lock: the signal comes while it is under way, 99 lines after the
  // run began.
  WriteBytes("script.txt", Inserts(1, 200));
  HeldLineLock held(file);
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!StatementUnderWay(file, HeldLine())) return;
    probe.stop();
    SignalTheProcess(SIGTERM);
    held.Rollback();  // the line goes on and commits; the run stops after it
  });
  QTimer::singleShot(0, [&] {
    Open(*Form1, file);
    probe.start();
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_FALSE(probe.isActive()) << "line 100 was never seen under way";
  EXPECT_EQ(CountT(file), kHeldId);
  EXPECT_EQ(testing_support::QueryValue(file, "select max(ID) from T"), "100");
  EXPECT_TRUE(boxes.boxes.empty());
  // The log says how far the run got: exactly the statements whose rows are in the database.
  EXPECT_EQ(ReadBytes("logscripts.txt"), "5 Mar 2026\r\n" + S(texts::kLogConnected) + file + "\r\n" +
                                             S(texts::kLogLoading) + "script.txt\r\n" +
                                             InterruptedLine(100, 200) + "\r\n");
}

// The requests to end that come from outside the window: a signal, the end of the desktop session.
enum class Request { Signal, SessionEnd };

class RequestDuringAStatementUnderWay : public Termination, public ::testing::WithParamInterface<Request> {};

TEST_P(RequestDuringAStatementUnderWay, LetsItCommitThenStopsAndLogsHowFarTheRunGot) {
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file, {kUniqueIds});
  WriteBytes("script.txt", testing_support::CrLfText({InsertLine(1), HeldLine(), InsertLine(2)}));
  HeldLineLock held(file);
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The first line has committed; the second waits on the test's lock.
    if (Form1->ProgressBar.Position() != 1 || !StatementUnderWay(file, HeldLine())) return;
    probe.stop();
    if (GetParam() == Request::Signal)
      SignalTheProcess(SIGTERM);
    else
      Form1->SessionEnding();
    held.Rollback();  // asked to end first, then the line may finish
  });
  QTimer::singleShot(0, [&] {
    Open(*Form1, file);
    probe.start();
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_FALSE(probe.isActive()) << "the second line was never seen under way";
  EXPECT_EQ(testing_support::QueryValue(file, "select count(*) from T where ID = 1"), "1");
  EXPECT_EQ(testing_support::QueryValue(file, "select count(*) from T where ID = 100"), "1");
  EXPECT_EQ(testing_support::QueryValue(file, "select count(*) from T where ID = 2"), "0");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(ReadBytes("logscripts.txt"), "5 Mar 2026\r\n" + S(texts::kLogConnected) + file + "\r\n" +
                                             S(texts::kLogLoading) + "script.txt\r\n" +
                                             InterruptedLine(2, 3) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, RequestDuringAStatementUnderWay,
                         ::testing::Values(Request::Signal, Request::SessionEnd), [](const auto& row) {
                           return row.param == Request::Signal ? "Signal" : "SessionEnd";
                         });

TEST_F(Termination, WhileABoxWaitsForTheOperatorClosesItAndKeepsTheFailureLine) {
  // The real box this time: the request must close it, or the program would wait for ever.
  boxes::InstallQtPresenter();
  WriteBytes("script.txt", "no statement at all\r\n");
  // The signal comes once the box is up, waiting for the operator.
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!QApplication::activeModalWidget()) return;
    probe.stop();
    SignalTheProcess(SIGTERM);
  });
  QTimer::singleShot(0, [&] {
    probe.start();
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_FALSE(probe.isActive()) << "the box never came up";
  EXPECT_EQ(ReadBytes("logscripts.txt"), "5 Mar 2026\r\n" + S(texts::kLogLoading) + "script.txt\r\n" +
                                             S(texts::kStatementFailed) + "no statement at all\r\n\r\n");
}

TEST(TerminationWithoutDescriptors, LeavesTheSignalsTheirDefaultActionRatherThanNotingThemForNobody) {
  // No descriptor can be made: the lowest free one is beyond the limit.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = rlim_t(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  termination::InstallHandlers();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << signal;
  }
}

}  // namespace
}  // namespace faults
