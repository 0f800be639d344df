// Faults the tool must survive with real components: a server that goes away mid-run, a database file
// pulled from under an open connection, script and log files held by other programs, a full disk.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <fstream>

#include "FirebirdDatabase.h"
#include "FixedToday.h"
#include "LockHolder.h"
#include "PrivateServer.h"
#include "ScopedEnv.h"
#include "TestText.h"
#include "TinyDisk.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace faults {
namespace {

using testing_support::Inserts;
using testing_support::LockHolder;
using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WriteBytes;

// The window and the database through faults of the world around them.
using WindowUnderFault = testing_support::WindowFixture;

TEST_F(WindowUnderFault, ServerStoppedMidRunStopsAtTheFailedLineAndTheNextOpenConnectsAgain) {
  testing_support::PrivateServer server;
  const testing_support::ScopedEnv password("ISC_PASSWORD", server.password());
  const std::string file = dir.file("served.gdb");
  MakeDatabase(file);
  const std::string address = server.Address(file);
  NewForm();
  ASSERT_TRUE(Open(*form, address));
  WriteBytes("script.txt", Inserts(1, 20000));
  // Stop the server once the run is well under way; the timer fires while the run paints.
  QTimer::singleShot(300, [&] { server.Stop(); });
  Click(form->Button1);

  ASSERT_EQ(boxes.boxes.size(), 1u) << "the run must stop at the first statement that failed";
  const std::string& shown = boxes.boxes[0].text;
  const std::string failPrefix = S(texts::kStatementFailed) + "insert into T (ID) values (";
  ASSERT_EQ(shown.rfind(failPrefix, 0), 0u) << shown;
  const int failedId = std::stoi(shown.substr(failPrefix.size()));
  EXPECT_GT(failedId, 1);
  EXPECT_LT(failedId, 20000);
  const auto log = LogLines(*form);
  EXPECT_EQ(log.back(), shown);
  EXPECT_EQ(form->ProgressBar.Position(), 20000);

  // Back up: every line before the failed one kept its effect, and the window connects again.
  server.Start();
  const testing_support::Login login{"SYSDBA", server.password()};
  const auto countServed = [&] {
    return std::stoi(testing_support::QueryValue(address, "select count(*) from T", login));
  };
  EXPECT_EQ(countServed(), failedId - 1);
  boxes.boxes.clear();
  EXPECT_TRUE(Open(*form, address));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(LogLines(*form).back(), S(texts::kLogConnected) + address);
  WriteBytes("script.txt", Inserts(30000, 30001));
  Click(form->Button1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(countServed(), failedId + 1);
}

TEST_F(WindowUnderFault, DatabaseFileReplacedByANonDatabaseWhileOpenIsReportedWithoutACrash) {
  const std::string file = dir.file("pulled.gdb");
  MakeDatabase(file);
  NewForm();
  ASSERT_TRUE(Open(*form, file));
  WriteBytes("script.txt", Inserts(1, 3));
  Click(form->Button1);
  ASSERT_TRUE(boxes.boxes.empty());

  // Replace the file and drop the old one: the open attachment still holds the old file's pages, and a new
  // attachment finds no database at all.
  std::filesystem::remove(file);
  WriteBytes(file, std::string(1 << 16, 'x'));
  Click(form->Button1);  // may still work on the old, unlinked file; must not crash
  Click(form->Button2);  // the check query likewise
  boxes.boxes.clear();
  EXPECT_FALSE(Open(*form, file));
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{S(texts::kConnectFailed)});
  EXPECT_EQ(LogLines(*form).back(), S(texts::kLogConnectFailed) + file);
  // The window goes on: the next script run fails at its first line, reported like any other.
  boxes.boxes.clear();
  Click(form->Button1);
  EXPECT_EQ(boxes.Texts(),
            std::vector<AnsiString>{S(texts::kStatementFailed) + "insert into T (ID) values (1)\r\n"});
}

TEST_F(WindowUnderFault, ScriptHeldForWritingOrGoneCannotBeReadAndNothingRuns) {
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file);
  NewForm();
  ASSERT_TRUE(Open(*form, file));
  WriteBytes("script.txt", Inserts(1, 2));
  const int before = form->ActivityLog().Count();
  {
    LockHolder editor("script.txt", LockHolder::Kind::Exclusive);
    Click(form->Button1);
  }
  EXPECT_EQ(LogLines(*form, before), std::vector<std::string>{S(texts::kStatementFailed)});
  EXPECT_EQ(CountT(file), 0);

  Click(form->Button1);  // released: runs
  EXPECT_EQ(CountT(file), 2);
  std::filesystem::remove("script.txt");
  boxes.boxes.clear();
  Click(form->Button1);
  const std::string expected = S(texts::kStatementFailed) + "insert into T (ID) values (2)\r\n";
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{expected});
  EXPECT_EQ(LogLines(*form).back(), expected);
  EXPECT_EQ(CountT(file), 2);
}

TEST_F(WindowUnderFault, LogHeldByAnotherProgramKeepsEntriesPendingAndTheCloseFailsUntilItIsFree) {
  const testing_support::LogLockWait impatient(std::chrono::milliseconds(0));
  NewForm();
  form->show();
  const std::string dated = ReadBytes("logscripts.txt");
  {
    LockHolder other("logscripts.txt", LockHolder::Kind::Shared);
    Click(form->Button1);  // no script.txt: a failure entry, which waits
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(boxes.Texts(),
              (std::vector<AnsiString>{S(texts::kStatementFailed), "Cannot create file logscripts.txt."}));
    EXPECT_EQ(ReadBytes("logscripts.txt"), dated);
  }
  // One more entry after the failed close: the pending one goes first.
  EXPECT_FALSE(Open(*form, dir.file("none.gdb")));
  EXPECT_EQ(ReadBytes("logscripts.txt"), testing_support::CrLfText(LogLines(*form)));
  form->close();
  EXPECT_FALSE(form->isVisible());
  const std::string expected = testing_support::CrLfText(LogLines(*form));
  EXPECT_EQ(ReadBytes("logscripts.txt"), expected);
  EXPECT_NE(expected.find(S(texts::kLogConnectFailed)), std::string::npos);
}

TEST_F(WindowUnderFault, ALogRemovedDuringTheSessionIsThereAgainWithTheSessionsLaterEntries) {
  WriteBytes("logscripts.txt", "older\r\n");
  NewForm();
  form->show();
  std::filesystem::remove("logscripts.txt");
  EXPECT_FALSE(Open(*form, dir.file("none.gdb")));
  Click(form->Button1);  // no script.txt
  const std::string later =
      S(texts::kLogConnectFailed) + dir.file("none.gdb") + "\r\n" + S(texts::kStatementFailed) + "\r\n";
  EXPECT_EQ(ReadBytes("logscripts.txt"), later);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadBytes("logscripts.txt"), later);
}

TEST_F(WindowUnderFault, DiskFullKeepsTheLogByteForByteAndALaterCloseWritesEveryPendingEntry) {
  const std::string disk = dir.file("disk");
  const testing_support::TinyDisk tiny(disk, "256k");
  if (!tiny.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
  std::filesystem::current_path(disk);
  // The old log ends without a line break: the first entry puts CR LF before itself.
  const std::string old = std::string(25 * 4096 - 2, 'o');
  WriteBytes("logscripts.txt", old);
  NewForm();
  form->show();
  for (int i = 0; i < 3; ++i) Click(form->Button1);  // a few entries, each on disk at once
  const std::string written = ReadBytes("logscripts.txt");
  EXPECT_EQ(written, old + "\r\n" + testing_support::CrLfText(LogLines(*form)));
  {
    std::ofstream filler("filler", std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), std::streamsize(page.size())) && filler.flush()) {
    }
  }
  // The entries fill what is left of the log's last page, until one finds no room and stays pending.
  std::string before = ReadBytes("logscripts.txt");
  for (int i = 0; i < 1000; ++i) {
    Click(form->Button1);
    const std::string now = ReadBytes("logscripts.txt");
    if (now == before) break;
    before = now;
  }
  std::vector<std::string> onDisk = LogLines(*form);
  onDisk.pop_back();  // the one that found no room
  ASSERT_EQ(before, old + "\r\n" + testing_support::CrLfText(onDisk));
  Click(form->Button1);  // pending too, after the first
  EXPECT_EQ(ReadBytes("logscripts.txt"), before);
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(boxes.Texts().back(), "Stream write error.");
  EXPECT_EQ(ReadBytes("logscripts.txt"), before);
  std::filesystem::remove("filler");
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadBytes("logscripts.txt"), old + "\r\n" + testing_support::CrLfText(LogLines(*form)));
  std::filesystem::current_path(dir.path());
}

}  // namespace
}  // namespace faults
