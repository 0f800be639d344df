// A command whose database call never returns, on a private X server with a window manager and a private
// Firebird server that the test freezes (SIGSTOP) or a listener that never answers: the window stays
// the operator's to close, a request to end is served within the grace periods, and nothing of the
// command follows it. Input during such a call is thrown away.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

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
using testing_support::InsertLine;

constexpr auto kGrace = grace::kStatement + grace::kCancel + grace::kAbort;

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

class CommandScope : public ServedWindowTest {
 protected:
  // The program connected to the server: an attachment other than the test's own is there.
  void WaitForTheProgramsAttachment() {
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] {
          return testing_support::QueryValue(address_,
                                             "select count(*) from mon$attachments where mon$system_flag = 0 "
                                             "and mon$attachment_id <> current_connection",
                                             Sysdba()) != "0";
        },
        20s))
        << "the program did not connect";
  }
  void Terminate() { ASSERT_EQ(::kill(pid_t(program().pid()), SIGTERM), 0); }
};

// The tests below take a ping the program has answered as the sign that it has handled what came
// before: the answer comes from its window's thread, while a run's wait keeps the window alive, and
// never from a program that is stopped, until it goes on.
TEST_F(CommandScope, APingIsAnsweredByTheProgramsWindowThreadAlone) {
  WriteBytes("script.txt", CrLfText({testing_support::HeldLine(), InsertLine(1)}));
  testing_support::HeldLineLock held(address_, Sysdba());
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Click(kButton1);
  ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba())) << "line 1 never ran";
  EXPECT_TRUE(program().PingAnswered()) << "no answer during the run";
  const pid_t pid = pid_t(program().pid());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // The bound is what a stopped program is given; it answers at no speed.
  EXPECT_FALSE(program().PingAnswered(1000)) << "answered while stopped";
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(program().PingAnswered()) << "no answer once it went on";
  held.Rollback();
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return Rows() == 2; }, 20s)) << "the run stopped";
  program().Close();
  ASSERT_EQ(program().ExitCode(), 0) << program().StandardError();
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
  server().Freeze();
  program().Click(kButton2);
  const Clock::time_point asked = Clock::now();
  if (GetParam().request == Request::Signal) {
    ASSERT_NO_FATAL_FAILURE(Terminate());
  } else {
    program().TwoCloses();
  }
  const auto [status, took] = EndAfter(asked, kGrace + 3s + 2s);
  const std::string error = program().StandardError();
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
    server().Freeze();
  } else {
    listener = std::make_unique<SilentListener>();
    database = "127.0.0.1/" + std::to_string(listener->port()) + ":" + file_;
  }
  ASSERT_NO_FATAL_FAILURE(Start(database, /*connect=*/true));
  const Clock::time_point asked = Clock::now();
  program().TwoCloses();
  const auto [status, took] = EndAfter(asked, kGrace + 3s + 2s);
  const std::string error = program().StandardError();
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
  server().Freeze();
  program().Click(kButton2);
  program().Click(kButton1);
  // Both clicks have reached the program, in order, once it has answered a ping sent after them: the
  // second came while the check query of the first waited.
  ASSERT_TRUE(program().PingAnswered()) << "the program did not answer";
  server().Thaw();
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return Rows() >= 1; }, 20s)) << "no run";
  program().Close();
  ASSERT_EQ(program().ExitCode(), 0);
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
  program().Click(kButton2);
  const QString box = program().WaitForOtherWindow();
  ASSERT_FALSE(box.isEmpty()) << "the refusal did not come up";
  ASSERT_NO_FATAL_FAILURE(program().KeyIn(box, "Return"));  // OK, as the operator presses it
  ASSERT_TRUE(program().WaitForWindows(1)) << "the refusal stayed up";
  server().Freeze();
  const Clock::time_point asked = Clock::now();
  program().Close();
  const auto [status, took] = EndAfter(asked, kGrace + 3s + 2s);
  ASSERT_EQ(status, 0) << "the program did not end: " << program().StandardError();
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
  const std::string missing = server().Address(dir_.file("missing.gdb"));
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
  if (c.box != Box::ConnectFailure) program().Click(c.box == Box::Refusal ? kButton2 : kButton1);
  const QString box = program().WaitForOtherWindow();
  ASSERT_FALSE(box.isEmpty()) << "no box came up";
  Clock::time_point asked;
  if (c.closes == WhileTheBoxIsUp::OneCloseThenOk) {
    // The close is held: once the program has taken it, the window and the box are still up, the box
    // waiting for the operator.
    ASSERT_TRUE(program().CloseTaken()) << "the program did not take the close";
    const QStringList up = program().Windows();
    ASSERT_TRUE(up.contains(program().window()) && up.contains(box))
        << program().window().toStdString() << " " << box.toStdString() << ": " << up.join(' ').toStdString();
    ASSERT_FALSE(program().process().waitForFinished(0)) << "the close did not wait for the box";
    asked = Clock::now();
    ASSERT_NO_FATAL_FAILURE(program().KeyIn(box, "Return"));  // OK, as the operator presses it
  } else {
    asked = program().TwoCloses();
  }
  const auto [status, took] = EndAfter(asked, 5s);
  ASSERT_EQ(status, 0) << "the program did not end: " << program().StandardError();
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
  ASSERT_NO_FATAL_FAILURE(Start(address_));
  program().Click(kButton1);
  ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(address_, Sysdba())) << "line 2 never ran";
  // Each close is with the program before the test goes on, so the program sees them as far apart as
  // they were given; then the line under way may end.
  ASSERT_TRUE(program().CloseTaken()) << "the program did not take the first close";
  QThread::msleep(c.apartMs);
  ASSERT_TRUE(program().CloseTaken()) << "the program did not take the second close";
  held.Rollback();
  ASSERT_EQ(program().ExitCode(), 0) << program().StandardError();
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
