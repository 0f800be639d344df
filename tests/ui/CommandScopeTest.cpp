// A command whose database call never returns, on a private X server with a window manager and a private
// Firebird server that the test freezes (SIGSTOP) or a listener that never answers: the window stays
// the operator's to close, a request to end is served within the grace periods, and nothing of the
// command follows it. Input during such a call is thrown away.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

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
using testing_support::InsertLine;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr const char* kDatabaseVariable = "POPRAVKI_SCOPE_DATABASE";
constexpr const char* kConnectVariable = "POPRAVKI_SCOPE_CONNECT";

// The child: the program as its entry point starts it. With kConnectVariable set it runs the connection
// routine at once as a command, as "Открыть БД" does once its dialog has returned the name; else it
// only points the connection at the name.
int ScopeWindow() {
  termination::InstallHandlers();
  termination::ServeFromEventLoop(*Application);
  boxes::InstallQtPresenter();
  QTimer::singleShot(0, [] {
    const std::string name = qgetenv(kDatabaseVariable).toStdString();
    if (qEnvironmentVariableIsSet(kConnectVariable)) {
      HandlerHost::Current().DispatchInput([name] {
        Form1->path.SetText(name);
        Form1->ConnectDatabase();
      });
      return;
    }
    Form1->Database.Params.SetValue("Database", name);
    Form1->Database.Params.SetValue("SQLDialect", "3");
  });
  return RunProgram(*Application);
}
const ChildMode scopeWindow("scope-window", ScopeWindow);

// Log texts as literal bytes (Windows-1251).
const std::string kConnected =
    "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: ";  // «Работаем с базой: »
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // «Загружаем файл: »
// «Ошибка соединения с базой: »
const std::string kConnectFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xE1\xE0\xE7\xEE\xE9: ";
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";
const std::string kProcessed = "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";

constexpr auto kGrace = grace::kStatement + grace::kCancel + grace::kAbort;

struct Spot {
  int x, y;
};
constexpr Spot kButton1{248 + 171 / 2, 112 + 25 / 2};  // "Добавление глоб. поправок -2"
constexpr Spot kButton2{64 + 169 / 2, 112 + 25 / 2};   // "Добавление глоб. поправок -1"

// A loopback port that accepts connections (the kernel completes them) and never says a word.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no silent listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CommandScope : public ::testing::Test {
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
    // With an empty N_POPR: the guarded command's check finds no global correction.
    testing_support::CreateDatabase(file_, {"create table T (ID integer)", testing_support::kUniqueIds});
    address_ = server_->Address(file_);
  }

  void TearDown() override {
    if (server_) server_->Thaw();
  }

  // Starts the child on `database` and waits for its window.
  void Start(const std::string& database, bool connect) {
    QProcessEnvironment extra;
    extra.insert(kDatabaseVariable, QString::fromStdString(database));
    extra.insert("ISC_PASSWORD", QString::fromStdString(server_->password()));
    if (connect) extra.insert(kConnectVariable, "1");
    child_ = session_->StartChild("scope-window", extra);
    ASSERT_TRUE(child_->waitForStarted(XSession::kWaitMs));
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (window_.isEmpty() && !deadline.hasExpired()) {
      // The main window, not the box of a connect that failed at once, which may be up already and be
      // found first: Qt gives a dialog the type _NET_WM_WINDOW_TYPE_DIALOG, then NORMAL.
      for (const QString& w : VisibleWindows())
        if (session_->Run("xprop", {"-id", w, "_NET_WM_WINDOW_TYPE"})
                .contains("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"))
          window_ = w;
      if (window_.isEmpty()) QThread::msleep(50);
    }
    ASSERT_FALSE(window_.isEmpty()) << "the window did not appear";
    ASSERT_FALSE(session_->Run("xdotool", {"windowactivate", "--sync", window_}).isNull());
  }

  // The program connected to the server: an attachment other than the test's own is there.
  void WaitForTheProgramsAttachment() {
    ASSERT_TRUE(testing_support::ChildProcess::WaitUntil(
        [&] {
          return testing_support::QueryValue(address_,
                                             "select count(*) from mon$attachments where mon$system_flag = 0 "
                                             "and mon$attachment_id <> current_connection",
                                             Sysdba()) != "0";
        },
        20s))
        << "the program did not connect";
  }

  void ClickAt(Spot spot) {
    ASSERT_FALSE(session_
                     ->Run("xdotool", {"mousemove", "--window", window_, QString::number(spot.x),
                                       QString::number(spot.y), "click", "1"})
                     .isNull());
  }
  // The program's visible windows.
  QStringList VisibleWindows() const { return session_->VisibleWindows(child_->processId()); }
  // The box the command shows, once it is up: the program's other visible window.
  QString WaitForTheBox() {
    QString box;
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (box.isEmpty() && !deadline.hasExpired()) {
      for (const QString& w : VisibleWindows())
        if (w != window_) box = w;
      if (box.isEmpty()) QThread::msleep(50);
    }
    return box;
  }
  // OK, as the operator presses it: Enter in the box.
  void PressOk(const QString& box) {
    ASSERT_FALSE(session_->Run("xdotool", {"windowactivate", "--sync", box, "key", "Return"}).isNull());
  }
  void CloseByWindowManager() { ASSERT_FALSE(session_->Run("wmctrl", {"-i", "-c", window_}).isNull()); }
  // Two closes of the window manager, far enough apart to be two (a double click is one).
  void TwoCloses() {
    CloseByWindowManager();
    QThread::msleep(1500);
    CloseByWindowManager();
  }
  void Terminate() { ASSERT_EQ(::kill(pid_t(child_->processId()), SIGTERM), 0); }

  testing_support::Login Sysdba() const { return {"SYSDBA", server_->password()}; }
  int Rows() const {
    return std::stoi(testing_support::QueryValue(address_, "select count(*) from T", Sysdba()));
  }

  // Waits for the child to end; its exit code, or -1 when it did not end in time (then it is killed).
  int ExitCode(std::chrono::milliseconds limit) {
    if (child_->state() != QProcess::NotRunning && !child_->waitForFinished(int(limit.count()))) {
      child_->kill();
      child_->waitForFinished(XSession::kWaitMs);
      return -1;
    }
    if (child_->exitStatus() != QProcess::NormalExit) return -1;
    return child_->exitCode();
  }
  std::string StandardError() { return child_->readAllStandardError().toStdString(); }

  static std::vector<std::string> LogAfterTheDate() {
    return testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt"));
  }

  static QString* missing_;
  static XSession* session_;
  static testing_support::PrivateServer* server_;
  testing_support::WorkDir dir_;
  std::string file_;
  std::string address_;
  std::unique_ptr<QProcess> child_;
  QString window_;
};

QString* CommandScope::missing_ = nullptr;
XSession* CommandScope::session_ = nullptr;
testing_support::PrivateServer* CommandScope::server_ = nullptr;

// The tests below take a ping the program has answered as the sign that it has handled what came
// before: the answer comes from its window's thread, while a run's wait keeps the window alive, and
// never from a program that is stopped, until it goes on.
TEST_F(CommandScope, APingIsAnsweredByTheProgramsWindowThreadAlone) {
  WriteBytes("script.txt", CrLfText({testing_support::HeldLine(), InsertLine(1)}));
  testing_support::HeldLineLock held(address_, Sysdba());
  ASSERT_NO_FATAL_FAILURE(Start(address_, /*connect=*/false));
  ClickAt(kButton1);
  ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba())) << "line 1 never ran";
  EXPECT_TRUE(session_->PingAnswered(window_)) << "no answer during the run";
  const pid_t pid = pid_t(child_->processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // The bound is what a stopped program is given; it answers at no speed.
  EXPECT_FALSE(session_->PingAnswered(window_, 1000)) << "answered while stopped";
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(session_->PingAnswered(window_)) << "no answer once it went on";
  held.Rollback();
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil([&] { return Rows() == 2; }, 20s))
      << "the run stopped";
  CloseByWindowManager();
  ASSERT_EQ(ExitCode(std::chrono::milliseconds(XSession::kWaitMs)), 0) << StandardError();
}

// How the operator asks the program to end while its call is held.
enum class Request { Signal, TwoCloses };

struct EndCase {
  const char* name;
  Request request;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class FrozenCheckQuery : public CommandScope, public ::testing::WithParamInterface<EndCase> {};

// Connected through the connection routine, then the server stops answering, then "-1": its check query
// waits on the frozen server. The request to end is served within the grace periods, the log holds the
// connect, and the guarded script never starts, not even once the server answers again.
TEST_P(FrozenCheckQuery, EndsTheProgramWithinTheGracePeriodsAndStartsNoRun) {
  WriteBytes("script1.txt", CrLfText({InsertLine(1)}));
  ASSERT_NO_FATAL_FAILURE(Start(address_, /*connect=*/true));
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsAttachment());
  server_->Freeze();
  ClickAt(kButton2);
  const Clock::time_point asked = Clock::now();
  if (GetParam().request == Request::Signal) {
    ASSERT_NO_FATAL_FAILURE(Terminate());
  } else {
    ASSERT_NO_FATAL_FAILURE(TwoCloses());
  }
  const int status = ExitCode(kGrace + 3s + 2s);
  const auto took = Clock::now() - asked;
  server_->Thaw();
  const std::string error = StandardError();
  ASSERT_EQ(status, 0) << "the program did not end: " << error;
  EXPECT_LT(took, kGrace + 3s);
  // The check query was under way and was ended by the request, not by the click coming late.
  EXPECT_NE(error.find("check query"), std::string::npos) << error;
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kConnected + address_}));
  EXPECT_EQ(Rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FrozenCheckQuery,
                         ::testing::Values(EndCase{"Signal", Request::Signal},
                                           EndCase{"TwoCloses", Request::TwoCloses}),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the connect of "Открыть БД" waits: a frozen server, or a port whose listener never answers.
enum class Silence { FrozenServer, SilentListener };

struct ConnectCase {
  const char* name;
  Silence silence;
  friend void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectThatNeverReturns : public CommandScope, public ::testing::WithParamInterface<ConnectCase> {};

// Nothing interrupts a connect: after the statement's grace period it is left behind, the log is saved
// with nothing of the connect in it, and the program ends with status 0.
TEST_P(ConnectThatNeverReturns, TwoClosesEndTheProgramLeavingTheConnectBehind) {
  std::unique_ptr<SilentListener> listener;
  std::string database = address_;
  if (GetParam().silence == Silence::FrozenServer) {
    server_->Freeze();
  } else {
    listener = std::make_unique<SilentListener>();
    database = "127.0.0.1/" + std::to_string(listener->port()) + ":" + file_;
  }
  ASSERT_NO_FATAL_FAILURE(Start(database, /*connect=*/true));
  const Clock::time_point asked = Clock::now();
  ASSERT_NO_FATAL_FAILURE(TwoCloses());
  const int status = ExitCode(kGrace + 3s + 2s);
  const auto took = Clock::now() - asked;
  server_->Thaw();
  const std::string error = StandardError();
  ASSERT_EQ(status, 0) << "the program did not end: " << error;
  EXPECT_LT(took, kGrace + 3s);
  EXPECT_NE(error.find("connect to"), std::string::npos) << error;
  // Saved, with the date line alone: the file was empty before the program started.
  const std::string log = ReadBytes("logscripts.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(log.ends_with("\r\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectThatNeverReturns,
                         ::testing::Values(ConnectCase{"FrozenServer", Silence::FrozenServer},
                                           ConnectCase{"SilentListener", Silence::SilentListener}),
                         [](const auto& row) { return std::string(row.param.name); });

// A click on "-2" while the check query of "-1" waits on a frozen server is thrown away: once the server
// answers, the guarded script runs and "script.txt" does not.
TEST_F(CommandScope, AClickDuringAFrozenCheckQueryIsThrownAway) {
  WriteBytes("script1.txt", CrLfText({InsertLine(1)}));
  WriteBytes("script.txt", CrLfText({InsertLine(2)}));
  ASSERT_NO_FATAL_FAILURE(Start(address_, /*connect=*/true));
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsAttachment());
  server_->Freeze();
  ClickAt(kButton2);
  ClickAt(kButton1);
  // Both clicks have reached the program, in order, once it has answered a ping sent after them: the
  // second came while the check query of the first waited.
  ASSERT_TRUE(session_->PingAnswered(window_)) << "the program did not answer";
  server_->Thaw();
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil([&] { return Rows() >= 1; }, 20s)) << "no run";
  CloseByWindowManager();
  ASSERT_EQ(ExitCode(std::chrono::milliseconds(XSession::kWaitMs)), 0);
  EXPECT_EQ(LogAfterTheDate(),
            (std::vector<std::string>{kConnected + address_, kLoading + "script1.txt", kProcessed + "1"}));
  EXPECT_EQ(testing_support::QueryValue(address_, "select list(ID) from T", Sysdba()), "1");
}

// The check query of "-1" stays open after a refusal; then the server stops answering, and the window is
// closed once, with no command under way. The log is saved at once, and the program's end, which closes
// that query and the connection, gets the grace periods instead of waiting on the server for ever.
TEST_F(CommandScope, AServerThatStoppedAnsweringDoesNotHoldTheEndAfterAClose) {
  testing_support::RunSql(address_, {"insert into N_POPR values ('\xD3-1')"}, Sysdba());
  ASSERT_NO_FATAL_FAILURE(Start(address_, /*connect=*/true));
  ASSERT_NO_FATAL_FAILURE(WaitForTheProgramsAttachment());
  ClickAt(kButton2);
  const QString box = WaitForTheBox();
  ASSERT_FALSE(box.isEmpty()) << "the refusal did not come up";
  ASSERT_NO_FATAL_FAILURE(PressOk(box));
  const QString pid = QString::number(child_->processId());
  ASSERT_TRUE(testing_support::ChildProcess::WaitUntil(
      [&] {
        return session_->Run("xdotool", {"search", "--onlyvisible", "--pid", pid})
                   .trimmed()
                   .split('\n')
                   .size() == 1;
      },
      20s))
      << "the refusal stayed up";
  server_->Freeze();
  const Clock::time_point asked = Clock::now();
  CloseByWindowManager();
  const int status = ExitCode(kGrace + 3s + 2s);
  const auto took = Clock::now() - asked;
  server_->Thaw();
  ASSERT_EQ(status, 0) << "the program did not end: " << StandardError();
  EXPECT_LT(took, kGrace + 3s);
  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kConnected + address_}));
}

// How the operator closes the window while a command's box is up.
enum class WhileTheBoxIsUp { OneCloseThenOk, TwoCloses };

// The command whose box is up.
enum class Box { RunFailure, Refusal, ConnectFailure };

struct BoxCase {
  const char* name;
  Box box;
  WhileTheBoxIsUp closes;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class CloseWhileABoxIsUp : public CommandScope, public ::testing::WithParamInterface<BoxCase> {};

// The box blocks the window, and Qt drops a close of a blocked window: the close is the command's all
// the same. Held, it closes the window as soon as OK has ended the command; a second one ends the
// program at once, the box closing by itself. Either way the log is saved with what the command logged.
TEST_P(CloseWhileABoxIsUp, IsTheCommandsClose) {
  const BoxCase& c = GetParam();
  const std::string failing = "insert into NO_SUCH_TABLE values (3)";
  // A database the server does not have: the connection routine fails.
  const std::string missing = server_->Address(dir_.file("missing.gdb"));
  std::vector<std::string> logged;
  switch (c.box) {
    case Box::RunFailure:
      WriteBytes("script.txt", CrLfText({InsertLine(1), InsertLine(2), failing}));
      logged = {kLoading + "script.txt", kFailed + failing, ""};
      break;
    case Box::Refusal:
      // A global correction is there already: "-1" refuses, and logs nothing.
      testing_support::RunSql(address_, {"insert into N_POPR values ('\xD3-1')"}, Sysdba());
      break;
    case Box::ConnectFailure:
      logged = {kConnectFailed + missing};
      break;
  }
  ASSERT_NO_FATAL_FAILURE(
      Start(c.box == Box::ConnectFailure ? missing : address_, c.box == Box::ConnectFailure));
  if (c.box != Box::ConnectFailure) ClickAt(c.box == Box::Refusal ? kButton2 : kButton1);
  const QString box = WaitForTheBox();
  ASSERT_FALSE(box.isEmpty()) << "no box came up";
  Clock::time_point asked;
  if (c.closes == WhileTheBoxIsUp::OneCloseThenOk) {
    CloseByWindowManager();
    // The close is held: once the program has answered a ping sent after it, it has taken the close, and
    // the window and the box are still up, the box waiting for the operator.
    ASSERT_TRUE(session_->PingAnswered(window_)) << "the program did not answer";
    const QStringList up = VisibleWindows();
    ASSERT_TRUE(up.contains(window_) && up.contains(box))
        << window_.toStdString() << " " << box.toStdString() << ": " << up.join(' ').toStdString();
    ASSERT_FALSE(child_->waitForFinished(0)) << "the close did not wait for the box";
    asked = Clock::now();
    ASSERT_NO_FATAL_FAILURE(PressOk(box));
  } else {
    CloseByWindowManager();
    QThread::msleep(1500);
    asked = Clock::now();
    CloseByWindowManager();
  }
  const int status = ExitCode(5s);
  const auto took = Clock::now() - asked;
  ASSERT_EQ(status, 0) << "the program did not end: " << StandardError();
  EXPECT_LT(took, 3s);
  const std::string log = ReadBytes("logscripts.txt");
  EXPECT_FALSE(log.empty()) << "the log was not saved";
  EXPECT_EQ(LogAfterTheDate(), logged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseWhileABoxIsUp,
    ::testing::Values(BoxCase{"FailureOneCloseThenOk", Box::RunFailure, WhileTheBoxIsUp::OneCloseThenOk},
                      BoxCase{"FailureTwoCloses", Box::RunFailure, WhileTheBoxIsUp::TwoCloses},
                      BoxCase{"RefusalOneCloseThenOk", Box::Refusal, WhileTheBoxIsUp::OneCloseThenOk},
                      BoxCase{"RefusalTwoCloses", Box::Refusal, WhileTheBoxIsUp::TwoCloses},
                      BoxCase{"ConnectFailureOneCloseThenOk", Box::ConnectFailure,
                              WhileTheBoxIsUp::OneCloseThenOk},
                      BoxCase{"ConnectFailureTwoCloses", Box::ConnectFailure, WhileTheBoxIsUp::TwoCloses}),
    [](const auto& row) { return std::string(row.param.name); });

struct ClosesCase {
  const char* name;
  int apartMs;                     // between the two closes of the window manager
  std::vector<std::string> added;  // the log's lines after the date line
  int rows;                        // in T once the program has ended
  friend void PrintTo(const ClosesCase& c, std::ostream* os) { *os << c.name; }
};

class TwoClosesDuringARun : public CommandScope, public ::testing::WithParamInterface<ClosesCase> {};

// Line 2 waits on the test's lock while the window is closed twice; the test lets it go after the
// second close. A double click on the close box (150 ms) is one close: every line runs, then the window
// closes. Two closes 1.5 s apart ask the program to end: the run stops after the line under way.
TEST_P(TwoClosesDuringARun, AreOneCloseWithinASecond) {
  const ClosesCase& c = GetParam();
  WriteBytes("script.txt",
             CrLfText({InsertLine(1), testing_support::HeldLine(), InsertLine(2), InsertLine(3)}));
  testing_support::HeldLineLock held(address_, Sysdba());
  ASSERT_NO_FATAL_FAILURE(Start(address_, /*connect=*/false));
  ClickAt(kButton1);
  ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba())) << "line 2 never ran";
  CloseByWindowManager();
  QThread::msleep(c.apartMs);
  CloseByWindowManager();
  // Both closes are with the program once it has answered a ping sent after them; the line under way
  // may end then.
  ASSERT_TRUE(session_->PingAnswered(window_)) << "the program did not answer";
  held.Rollback();
  ASSERT_EQ(ExitCode(std::chrono::milliseconds(XSession::kWaitMs)), 0) << StandardError();
  EXPECT_EQ(LogAfterTheDate(), c.added);
  EXPECT_EQ(Rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TwoClosesDuringARun,
    ::testing::Values(ClosesCase{"DoubleClick", 150, {kLoading + "script.txt", kProcessed + "4"}, 4},
                      ClosesCase{"ASecondAndAHalfApart",
                                 1500,
                                 {kLoading + "script.txt", testing_support::InterruptedLine(2, 4)},
                                 2}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui_test
