// The window as an operator drives it, on a private X server with a window manager: clicks and keys
// through the server (XTest, by xdotool), the window manager's own close (wmctrl). A run's statements go
// to a private Firebird server, where the test watches them from an attachment of its own.
//
// Input during a command is thrown away, so a script is never applied twice; a first close waits for
// the run and then closes at once; a second close ends the program like a termination signal; Enter
// presses the focused button.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
#include "PrivateServer.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"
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
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr const char* kDatabaseVariable = "POPRAVKI_OPERATOR_DATABASE";

// The child: the program as its entry point starts it (termination signals served, the real boxes), its
// connection pointed at the test's server without connecting, in the working folder it was started in.
int OperatorWindow() {
  termination::InstallHandlers();
  termination::ServeFromEventLoop(*Application);
  boxes::InstallQtPresenter();
  QTimer::singleShot(0, [] {
    Form1->Database.Params.SetValue("Database", qgetenv(kDatabaseVariable).toStdString());
    Form1->Database.Params.SetValue("SQLDialect", "3");
  });
  return RunProgram(*Application);
}
const ChildMode operatorWindow("operator-window", OperatorWindow);

// A close that the program is to take as a second close comes this long after the first: closes closer
// together may be taken for one.
constexpr auto kCloseGap = 1500ms;

// Log texts as literal bytes (Windows-1251).
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // «Загружаем файл: »
const std::string kProcessed = "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";

// The log file's lines after the date line.
std::vector<std::string> LogAfterTheDate() {
  return testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt"));
}

// Where the controls' centres are inside the window at 96 dots per inch.
struct Spot {
  int x, y;
};
constexpr Spot kButton1{248 + 171 / 2, 112 + 25 / 2};  // "Добавление глоб. поправок -2"

class OperatorInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const XSession::Options options{.windowManager = true};
    missing_ = new QString(XSession::MissingPrograms(options));
    for (const char* tool : {"xdotool", "wmctrl"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) *missing_ += QString(" ") + tool;
    if (!missing_->trimmed().isEmpty()) return;
    session_ = new XSession(options);
    server_ = new testing_support::PrivateServer;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete session_;
    delete missing_;
    server_ = nullptr;
    session_ = nullptr;
    missing_ = nullptr;
  }

  void SetUp() override {
    if (!missing_->trimmed().isEmpty()) GTEST_SKIP() << "not installed:" << missing_->toStdString();
    ASSERT_TRUE(session_->Error().isEmpty()) << session_->Error().toStdString();
    WriteBytes("logscripts.txt", "");
    file_ = dir_.file("served.gdb");
    testing_support::CreateDatabase(file_, {"create table T (ID integer)", testing_support::kUniqueIds});
    address_ = server_->Address(file_);
  }

  void TearDown() override {
    if (server_) server_->Thaw();
    // A key pressed into a window that went away stays down in the server, for the next test.
    if (session_) session_->Run("xdotool", {"keyup", "Return", "KP_Enter", "space", "Tab", "Escape"});
  }

  // Starts `binary` (this test program in the window's child mode when empty) and waits for its window.
  void Start(const QString& binary = {}, const QStringList& arguments = {}) {
    QProcessEnvironment extra;
    extra.insert(kDatabaseVariable, QString::fromStdString(address_));
    extra.insert("ISC_PASSWORD", QString::fromStdString(server_->password()));
    if (binary.isEmpty()) {
      child_ = session_->StartChild("operator-window", extra);
    } else {
      child_ = std::make_unique<QProcess>();
      QProcessEnvironment env = session_->Environment();
      env.insert(extra);
      child_->setProcessEnvironment(env);
      child_->start(binary, arguments);
    }
    ASSERT_TRUE(child_->waitForStarted(XSession::kWaitMs));
    const QString pid = QString::number(child_->processId());
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (window_.isEmpty() && !deadline.hasExpired()) {
      window_ =
          session_->Run("xdotool", {"search", "--onlyvisible", "--pid", pid}).trimmed().split('\n').value(0);
      if (window_.isEmpty()) QThread::msleep(50);
    }
    ASSERT_FALSE(window_.isEmpty()) << "the window did not appear";
    ASSERT_FALSE(session_->Run("xdotool", {"windowactivate", "--sync", window_}).isNull());
  }

  // Input through the X server, as the operator gives it.
  void ClickAt(Spot spot) {
    ASSERT_FALSE(session_
                     ->Run("xdotool", {"mousemove", "--window", window_, QString::number(spot.x),
                                       QString::number(spot.y), "click", "1"})
                     .isNull());
  }
  void Keys(const QStringList& keys) {
    QStringList arguments{"key", "--delay", "50"};
    ASSERT_FALSE(session_->Run("xdotool", arguments + keys).isNull());
  }
  // The window manager's close, as its close box, Alt+F4 or the task bar give it.
  void CloseByWindowManager() { ASSERT_FALSE(session_->Run("wmctrl", {"-i", "-c", window_}).isNull()); }

  testing_support::Login Sysdba() const { return {"SYSDBA", server_->password()}; }
  int Rows() const {
    return std::stoi(testing_support::QueryValue(address_, "select count(*) from T", Sysdba()));
  }
  // Holds the held line's row on the server until Release (or the test's end).
  void HoldTheLine() { held_ = std::make_unique<HeldLineLock>(address_, Sysdba()); }
  void Release() { held_->Rollback(); }
  // Waits until the held line is with the server, waiting on the test's lock (its monitoring tables).
  void WaitForTheHeldLine() {
    ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba(),
                                                           std::chrono::milliseconds(XSession::kWaitMs)))
        << "the held line never ran";
  }

  // Waits for the child to end; its exit code, or -1 when it did not end in time (then it is killed).
  int ExitCode(std::chrono::milliseconds limit = std::chrono::milliseconds(XSession::kWaitMs)) {
    if (child_->state() != QProcess::NotRunning && !child_->waitForFinished(int(limit.count()))) {
      child_->kill();
      child_->waitForFinished(XSession::kWaitMs);
      return -1;
    }
    if (child_->exitStatus() != QProcess::NormalExit) return -1;
    return child_->exitCode();
  }

  static QString* missing_;
  static XSession* session_;
  static testing_support::PrivateServer* server_;
  testing_support::WorkDir dir_;
  std::string file_;
  std::string address_;
  std::unique_ptr<QProcess> child_;
  QString window_;
  std::unique_ptr<HeldLineLock> held_;
};

QString* OperatorInput::missing_ = nullptr;
XSession* OperatorInput::session_ = nullptr;
testing_support::PrivateServer* OperatorInput::server_ = nullptr;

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
  ASSERT_NO_FATAL_FAILURE(Start());
  if (GetParam().byKeys) {
    // The path field has the focus first.
    Keys({"Tab", "space"});
  } else {
    ClickAt(kButton1);
  }
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  if (GetParam().byKeys) {
    Keys({"space"});
  } else {
    // Two more presses of the same button while its script runs.
    ASSERT_FALSE(session_->Run("xdotool", {"click", "--repeat", "2", "--delay", "150", "1"}).isNull());
  }
  // The presses are with the X server; the run may end now. What is still queued at its end is thrown
  // away with the rest.
  Release();
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil([&] { return Rows() >= 2; }, 20s));
  // The close comes through the X server after the presses, so the program takes it up after them: a
  // press held back would have started a second run before it (whose held line fails on the key, its box
  // then holding the program up), and the program's end and its log show there was none.
  CloseByWindowManager();
  ASSERT_EQ(ExitCode(), 0);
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
  ASSERT_NO_FATAL_FAILURE(Start());
  Keys(c.keys);
  if (c.dialog) {
    const QString pid = QString::number(child_->processId());
    ASSERT_TRUE(testing_support::ChildProcess::WaitUntil(
        [&] {
          return session_->Run("xdotool", {"search", "--onlyvisible", "--pid", pid})
                     .trimmed()
                     .split('\n')
                     .size() >= 2;
        },
        20s))
        << "the open dialog did not come up";
    Keys({"Escape"});
  }
  // The close comes through the X server after the keys: a run they started has ended (a close during
  // it waits for it) once the program has.
  CloseByWindowManager();
  ASSERT_EQ(ExitCode(), 0);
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
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickAt(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  CloseByWindowManager();
  // The close is held while the line waits: the program has taken it up once it has answered a ping sent
  // after it. Then the run goes on to its end.
  ASSERT_TRUE(session_->PingAnswered(window_)) << "the program did not answer";
  Release();
  // The run's end is when its last row is in; the window must close within a second of it, with nothing
  // further from the desktop. It has closed once its close handler has saved the log (the process's own
  // end comes after, and takes as long as the machine's load, or a sanitizer's check at exit, makes it).
  const int all = 4;
  const std::string saved = kProcessed + "4";
  std::optional<Clock::time_point> runEnded, closed;
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (child_->state() != QProcess::NotRunning && !deadline.hasExpired()) {
    if (!runEnded && Rows() == all) runEnded = Clock::now();
    if (!closed && ReadBytes("logscripts.txt").find(saved) != std::string::npos) closed = Clock::now();
    child_->waitForFinished(10);
  }
  if (!closed) closed = Clock::now();
  ASSERT_EQ(ExitCode(0ms), 0) << "the program did not end after the run";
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
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickAt(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  CloseByWindowManager();
  std::this_thread::sleep_for(kCloseGap);
  CloseByWindowManager();
  // The line still waits on the test's lock while the program takes up the second close, which it has
  // once it has answered a ping sent after it; then the line ends well within its grace period.
  ASSERT_TRUE(session_->PingAnswered(window_)) << "the program did not answer";
  Release();
  ASSERT_EQ(ExitCode(), 0);
  // The held line finished and committed; lines 3 to 5 did not run.
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", InterruptedLine(2, 5)}));
}

TEST_F(OperatorInput, TwoClosesEndTheProgramWhenTheServerStopsAnswering) {
  // The second line waits on the test's lock when the server freezes.
  WriteBytes("script.txt", CrLfText({InsertLine(1), HeldLine(), InsertLine(2)}));
  HoldTheLine();
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickAt(kButton1);
  ASSERT_NO_FATAL_FAILURE(WaitForTheHeldLine());
  server_->Freeze();
  CloseByWindowManager();
  std::this_thread::sleep_for(kCloseGap);
  const Clock::time_point asked = Clock::now();
  CloseByWindowManager();
  const int status = ExitCode(15s);
  const auto took = Clock::now() - asked;
  server_->Thaw();
  ASSERT_EQ(status, 0) << "the program did not end";
  EXPECT_LT(took, grace::kStatement + grace::kCancel + grace::kAbort + 2s);
  // The cancelled statement failed as any failing line does (its text ends in CR LF, so an empty line
  // follows it in the file), then the run's interruption line.
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", kFailed + HeldLine(), "",
                                                         InterruptedLine(1, 3)}));
  // The server, restarted, has rolled back what the dropped connection left: only line 1 stays.
  Release();
  server_->Stop();
  server_->Start();
  EXPECT_EQ(Rows(), 1);
}

// The program as its entry point starts it, pressing "-2" at once: the run's first statement connects,
// and the frozen server never answers the connect, which nothing can interrupt. Two closes end the
// program after the statement's grace period, leaving the connect's thread behind: the log is saved and
// nothing it may still use is destroyed.
TEST_F(OperatorInput, TwoClosesDuringAConnectThatNeverReturnsEndTheProgram) {
  WriteBytes("script.txt", CrLfText({InsertLine(1), InsertLine(2)}));
  server_->Freeze();
  ASSERT_NO_FATAL_FAILURE(Start(POPRAVKI_RUN_AT_START, {QString::fromStdString(address_)}));
  // The run has reached its connect once the kernel has completed the child's connection to the server.
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil(
      [&] { return testing_support::ConnectedToLoopbackPort(pid_t(child_->processId()), server_->port()); },
      std::chrono::milliseconds(XSession::kWaitMs)))
      << "the program never connected";
  ASSERT_EQ(child_->state(), QProcess::Running);
  CloseByWindowManager();
  std::this_thread::sleep_for(kCloseGap);
  const Clock::time_point asked = Clock::now();
  CloseByWindowManager();
  const int status = ExitCode(15s);
  const auto took = Clock::now() - asked;
  server_->Thaw();
  ASSERT_EQ(status, 0) << "the program did not end: " << child_->readAllStandardError().toStdString();
  // Through the statement's grace period, so by the path that leaves the connect behind, and within it.
  EXPECT_GE(took, grace::kStatement);
  EXPECT_LT(took, grace::kStatement + 3s);
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", InterruptedLine(0, 2)}));
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace ui_test
