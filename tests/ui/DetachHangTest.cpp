// The window when the open database's detach never returns (a relay in front of a private server holds
// every op_detach back): a close of the window or SIGTERM while the window is idle, whose disconnect then
// hangs, and an open of another database while the old one's detach hangs, ended by two closes or by
// SIGTERM. The program ends within the grace periods with status 0 and the log saved, destroying nothing
// its left-behind detach still uses (the sanitizer builds report nothing).
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>

#include "ChildProcess.h"
#include "DelayingRelay.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "ServedWindow.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "work/GracePeriods.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirstVariable = "POPRAVKI_DETACH_FIRST";
constexpr const char* kOtherVariable = "POPRAVKI_DETACH_OTHER";
// Made by the test when the program is to open the other database.
constexpr const char* kOpenOther = "open-other";

// The child: the program as its entry point starts it, which opens the first database through the
// connection routine at once, as "Открыть БД" does once its dialog has returned the name, and the other
// one likewise once the test asks for it.
int DetachWindow() {
  SetUpAsTheProgramDoes();
  const auto open = [](const QByteArray& name) { OpenAsACommand(name.toStdString()); };
  QTimer::singleShot(0, [open] { open(qgetenv(kFirstVariable)); });
  auto* asked = new QTimer(Application);
  QObject::connect(asked, &QTimer::timeout, [open, asked] {
    if (!QFile::remove(kOpenOther)) return;
    asked->stop();
    open(qgetenv(kOtherVariable));
  });
  asked->start(20);
  return RunProgram(*Application);
}
const ChildMode detachWindow("detach-window", DetachWindow);

enum class While { Idle, OpeningAnother };
enum class Ask { Close, TwoCloses, Signal };

struct HangCase {
  const char* name;
  While when;
  Ask ask;
  // The least time from the ask to the end: the disconnect was waited for, not skipped.
  std::chrono::milliseconds least;
  friend void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }
};

class DetachHang : public XServerTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(DetachHang, TheProgramEndsWithinTheGracePeriodsWithTheLogSaved) {
  const HangCase& c = GetParam();
  const testing_support::WorkDir dir;
  testing_support::PrivateServer server("tarnwheel", "WireCrypt = Disabled\n");
  // Every detach is held back for longer than any test runs.
  testing_support::DelayingRelay relay(server.port(), 0us,
                                       testing_support::HoldBack{testing_support::kOpDetach, 1h, 100});
  const std::string file = dir.file("served.gdb");
  testing_support::CreateDatabase(file, {"create table T (ID integer)"});
  const std::string first = "127.0.0.1/" + std::to_string(relay.port()) + ":" + file;
  WriteBytes("logscripts.txt", "");

  QProcessEnvironment extra;
  extra.insert(kFirstVariable, QString::fromStdString(first));
  extra.insert(kOtherVariable, QString::fromStdString(dir.file("other.gdb")));
  extra.insert("ISC_PASSWORD", QString::fromStdString(server.password()));
  ASSERT_NO_FATAL_FAILURE(program().StartChild("detach-window", extra));
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return !LogAfterTheDate().empty(); }, 20s))
      << "the program did not connect";
  ASSERT_NO_FATAL_FAILURE(program().WaitForMainWindow());

  if (c.when == While::OpeningAnother) {
    WriteBytes(kOpenOther, "");
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return relay.Held() == 1; }, 20s))
        << "the old database's detach was never sent";
  }
  Clock::time_point asked = Clock::now();
  switch (c.ask) {
    case Ask::Close:
      program().Close();
      break;
    case Ask::TwoCloses:
      // The first close waits for the command; one a second or more later asks the program to end.
      asked = program().TwoCloses();
      break;
    case Ask::Signal:
      ASSERT_EQ(::kill(pid_t(program().pid()), SIGTERM), 0);
      break;
  }
  const int status = program().ExitCode(grace::kStatement + grace::kCancel + grace::kAbort + 5s);
  const auto took = Clock::now() - asked;
  ASSERT_EQ(status, 0) << "the program did not end by itself with status 0: " << program().StandardError();
  EXPECT_GE(took, c.least);
  EXPECT_LT(took, grace::kStatement + grace::kCancel + grace::kAbort + 2s);
  EXPECT_EQ(relay.Passed(), 0) << "a detach was answered";
  // Nothing of the other database: its connect never began.
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kConnected + first}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetachHang,
    ::testing::Values(
        HangCase{"IdleThenClose", While::Idle, Ask::Close, grace::kStatement},
        HangCase{"IdleThenSignal", While::Idle, Ask::Signal, grace::kStatement},
        HangCase{"OpeningAnotherThenTwoCloses", While::OpeningAnother, Ask::TwoCloses, grace::kStatement},
        HangCase{"OpeningAnotherThenSignal", While::OpeningAnother, Ask::Signal, grace::kStatement}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui_test
