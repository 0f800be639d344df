// A step of the database thread once the program has been asked to end, with no window: the class
// library's plain wait, the grace periods of the database layer. Each case runs in a forked copy of the
// test process, since a request to end cannot be taken back; its database and its connections are made
// there, after the fork, so that their threads are the child's.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "BoxRecorder.h"
#include "FirebirdDatabase.h"
#include "Forked.h"
#include "ScopedEnv.h"
#include "WorkDir.h"
#include "classlib/Journal.h"
#include "classlib/Termination.h"
#include "db/ConnectDatabase.h"
#include "db/DatabaseError.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "work/GracePeriods.h"
#include "work/LeftBehind.h"

namespace db_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where a step ended, measured from the request to end.
std::string When(Clock::duration took, std::chrono::milliseconds from, std::chrono::milliseconds to) {
  if (took < from) return "too soon";
  if (took >= to) return "too late";
  return "in time";
}

// The connection and query as the window defines them, on `database`. Destroyed at the child's end,
// also while a step left behind still runs: it owns what it uses.
struct Window {
  TSQLConnection Database;
  TSQLQuery SQLQuery1{&Database};
  explicit Window(const std::string& database) {
    ApplyDesignedSettings(Database);
    ApplyDesignedSettings(SQLQuery1);
    Database.Params.SetValue("Database", database);
  }
};

// A statement that waits for a row another attachment of the same process holds: asked to end, it gets
// the statement's period, then it is cancelled and fails, and the caller's thread has been free all along.
TEST(DatabaseThreadStep, AStatementHeldByALockIsCancelledAfterTheStatementsPeriod) {
  const auto result = testing_support::RunForked(
      [] {
        const testing_support::WorkDir dir;
        const std::string path = dir.file("held.gdb");
        testing_support::CreateDatabase(path, {"create table H (N integer)", "insert into H values (0)"});
        Window holder(path);
        holder.SQLQuery1.SetSQL("select N from H where N = 0 for update with lock");
        holder.SQLQuery1.Open();  // the row stays locked while the query is open
        Window window(path);
        window.Database.Open();
        window.SQLQuery1.SetSQL("update H set N = 1 where N = 0");
        RequestTermination();
        const Clock::time_point asked = Clock::now();
        try {
          window.SQLQuery1.ExecSQL();
          return std::string("returned");
        } catch (const EDatabaseError& error) {
          const std::string when =
              When(Clock::now() - asked, grace::kStatement, grace::kStatement + grace::kCancel);
          return "failed " + when + (work::WorkLeftBehind() > 0 ? ", left behind" : "");
        }
      },
      grace::kStatement + grace::kCancel + grace::kAbort + 5s);
  ASSERT_TRUE(result) << "the step was not bounded";
  EXPECT_EQ(*result, "failed in time");
}

// A loopback port that accepts connections and never answers.
int SilentListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  return ntohs(address.sin_port);
}

// The connection routine against a server that never answers, asked to end meanwhile: the connect is
// left behind after the statement's period, and the routine reports nothing, in a box or in the log.
TEST(DatabaseThreadStep, AConnectThatNeverReturnsIsLeftBehindWithoutAReport) {
  const auto result = testing_support::RunForked(
      [] {
        const int port = SilentListener();
        if (port < 0) return std::string("no listener");
        const std::string name = "127.0.0.1/" + std::to_string(port) + ":/nowhere.gdb";
        const testing_support::BoxRecorder boxes;
        const testing_support::ScopedEnv password("ISC_PASSWORD", "tarnwheel");
        Window window("database.gdb");
        const testing_support::WorkDir dir;
        TJournal& log = *new TJournal("logscripts.txt");
        RequestTermination();
        const Clock::time_point asked = Clock::now();
        const bool connected = ConnectDatabase(window.Database, AnsiString(name), log);
        return std::string(connected ? "connected" : "not connected") + " " +
               When(Clock::now() - asked, grace::kStatement, grace::kStatement + 2s) + ", " +
               std::to_string(log.Entries().Count()) + " log lines, " + std::to_string(boxes.boxes.size()) +
               " boxes" + (work::WorkLeftBehind() > 0 ? ", left behind" : "");
      },
      grace::kStatement + 5s);
  ASSERT_TRUE(result) << "the connect was not bounded";
  EXPECT_EQ(*result, "not connected in time, 0 log lines, 0 boxes, left behind");
}

}  // namespace
}  // namespace db_test
