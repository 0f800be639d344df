// A termination signal that arrives while a command runs: the command finishes its statement, the log is
// saved with everything the run added so far, and the program ends with status 0.
//
// The request stays noted for the life of the process, so each case here must run in a process of its
// own (as ctest runs them).
#include <gtest/gtest.h>

#include <QTimer>
#include <csignal>

#include "FixedToday.h"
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
    termination::ServeFromEventLoop(Application);
  }

  // The date line then reads "5 Mar 2026", the C locale's short form (d MMM yyyy).
  testing_support::FixedToday today{QDate(2026, 3, 5)};
};

TEST_F(Termination, DuringARunTakesEffectAfterTheCurrentStatementAndSavesTheLog) {
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file);
  WriteBytes("script.txt", Inserts(1, 20000));
  QTimer::singleShot(0, [&] {
    Open(*Form1, file);
    QTimer::singleShot(300, [] { std::raise(SIGTERM); });
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  const int done = CountT(file);
  EXPECT_GT(done, 0);
  EXPECT_LT(done, 20000) << "the run should have been stopped";
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(ReadBytes("logscripts.txt"), "5 Mar 2026\r\n" + S(texts::kLogConnected) + file + "\r\n" +
                                             S(texts::kLogLoading) + "script.txt\r\n");
}

TEST_F(Termination, WhileABoxWaitsForTheOperatorClosesItAndKeepsTheFailureLine) {
  // The real box this time: the request must close it, or the program would wait for ever.
  boxes::InstallQtPresenter();
  WriteBytes("script.txt", "no statement at all\r\n");
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(300, [] { std::raise(SIGTERM); });
    Click(Form1->Button1);
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_EQ(ReadBytes("logscripts.txt"), "5 Mar 2026\r\n" + S(texts::kLogLoading) + "script.txt\r\n" +
                                             S(texts::kStatementFailed) + "no statement at all\r\n\r\n");
}

}  // namespace
}  // namespace faults
