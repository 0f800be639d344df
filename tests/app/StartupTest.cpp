// Start-up and shutdown through RunProgram, the path main() takes, with boxes recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "BoxRecorder.h"
#include "CapturedOutput.h"
#include "FixedToday.h"
#include "LockHolder.h"
#include "WorkDir.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "texts/SystemTexts.h"
#include "ui/mdMain.h"

using namespace testing_support;

namespace {

// A relative name: the test's own reads and writes and the program's reach the same file only
// while both run in one working directory.
const std::string kLog = "logscripts.txt";

// Runs `step` once the loop has started, as the operator would act on the shown window.
void WhenShown(std::function<void()> step) { QTimer::singleShot(0, Application, std::move(step)); }

// Queues a single close, so each RunProgram call needs its own. Form1 is checked because a refused
// start leaves it null while the step is still queued.
void CloseWhenShown() {
  WhenShown([] {
    if (Form1) Form1->close();
  });
}

bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return true;
  return false;
}

// The date line of 5 March 2026 in the C locale's short format (d MMM yyyy), the locale the tests run in.
std::string DateLine() { return "5 Mar 2026\r\n"; }

// The date is fixed before a test body runs, so the line the program writes at start-up equals
// DateLine() whatever the machine's clock says.
class Startup : public ::testing::Test {
 protected:
  WorkDir dir;
  BoxRecorder boxes;
  FixedToday today{QDate(2026, 3, 5)};
};

TEST_F(Startup, WithoutLogFileShowsTheErrorAndEndsWithStatusOneAndNoWindow) {
  bool sawWindow = false;
  WhenShown([&] { sawWindow = AnyWindowVisible(); });
  EXPECT_EQ(RunProgram(*Application), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Error);
  EXPECT_EQ(boxes.boxes[0].text, "Cannot open file logscripts.txt.");
  EXPECT_EQ(boxes.boxes[0].caption, Application->Title());
  EXPECT_FALSE(FileExists(kLog)) << "a failed start must not create the log";
  // A start refused before the loop runs leaves the WhenShown step queued. It is run here, while
  // sawWindow is still in scope; left over, it would write through a dangling reference in a later
  // event loop.
  QApplication::processEvents();
  EXPECT_FALSE(sawWindow || AnyWindowVisible());
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(Startup, LogLockedByAnotherProgramStartsAndTheDateLineWaitsForTheClose) {
  // The other holder lets go only inside the session, so waiting for the lock at start-up could
  // not succeed.
  const LogLockWait impatient(std::chrono::milliseconds(0));
  WriteBytes(kLog, "kept\r\n");
  // Held by pointer so that the step can release the lock in mid-session.
  auto other = std::make_unique<LockHolder>(kLog, LockHolder::Kind::Exclusive);
  std::string duringTheSession;
  WhenShown([&] {
    duringTheSession = ReadBytes(kLog);
    // The release comes before the close: with the log still locked, the date line could not be
    // written and the window would stay open.
    other.reset();
    Form1->close();
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(duringTheSession, "kept\r\n");
  EXPECT_EQ(ReadBytes(kLog), "kept\r\n" + DateLine());
}

TEST_F(Startup, EmptyLogStartedAndClosedHoldsExactlyTheDateLine) {
  WriteBytes(kLog, "");
  CloseWhenShown();
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(ReadBytes(kLog), DateLine());
}

TEST_F(Startup, EveryStartAddsADateLineAfterWhatWasThere) {
  WriteBytes(kLog, "earlier\nentry");
  for (int i = 0; i < 5; ++i) {
    CloseWhenShown();
    ASSERT_EQ(RunProgram(*Application), 0);
  }
  // The old lines keep their bytes; the last, without a break, gains CR LF before the first date.
  std::string expected = "earlier\nentry\r\n";
  // The 13 old bytes gain CR LF, making 15, and five date lines of 12 bytes bring the file to 75.
  for (int i = 0; i < 5; ++i) expected += DateLine();
  EXPECT_EQ(ReadBytes(kLog), expected);
}

TEST_F(Startup, ReadOnlyLogKeepsEntriesPendingAndTheWindowOpenUntilACloseWritesThemAll) {
  WriteBytes(kLog, "");
  bool openAfterFailedClose = false;
  std::string afterFailedClose;
  WhenShown([&] {
    ::chmod(kLog.c_str(), 0444);
    Form1->ExecuteScript("no-such-script.txt");  // its entry cannot be written
    Form1->close();
    // Form1 is tested first, so a close that went through and cleared it fails the expectation
    // below instead of crashing here.
    openAfterFailedClose = Form1 && Form1->isVisible();
    afterFailedClose = ReadBytes(kLog);
    // An entry made after the failed close goes after the pending one.
    Form1->ExecuteScript("no-such-script-either.txt");
    ::chmod(kLog.c_str(), 0644);
    // This close must succeed, as nothing else ends the loop.
    Form1->close();
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_TRUE(openAfterFailedClose);
  // The date line was written at start-up, before the mode changed, so only the script's entry is
  // pending.
  EXPECT_EQ(afterFailedClose, DateLine());
  const AnsiString failure(texts::kStatementFailed);
  // One box from each failed script with the failed close's between them; the last close adds
  // none.
  EXPECT_EQ(boxes.Texts(), (std::vector<AnsiString>{failure, "Cannot create file logscripts.txt.", failure}));
  EXPECT_EQ(boxes.boxes.at(1).kind, BoxRequest::Kind::Error);
  EXPECT_EQ(ReadBytes(kLog), DateLine() + failure + "\r\n" + failure + "\r\n");
}

TEST_F(Startup, SessionEndWithEntriesTheLogWouldNotTakeEndsWithStatusOneAndThemOnStandardError) {
  WriteBytes(kLog, "kept\r\n");
  // Neither 0 nor 1, so a run that never assigned it cannot pass.
  int status = -1;
  {
    // The inner scope ends the capture before the file is read back.
    const CapturedOutput captured(dir.file("stderr.txt"));
    WhenShown([&] {
      ::chmod(kLog.c_str(), 0444);
      Form1->ExecuteScript("no-such-script.txt");
      // Unlike close(), this ends the run although an entry is still pending.
      Form1->SessionEnding();
    });
    status = RunProgram(*Application);
  }
  ::chmod(kLog.c_str(), 0644);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadBytes(kLog), "kept\r\n" + DateLine());
  const std::string streams = ReadBytes(dir.file("stderr.txt"));
  const std::string expected =
      "app_startup_tests: Cannot create file logscripts.txt.\n"
      "app_startup_tests: logscripts.txt: the log could not be written; the entries it lacks follow, one a "
      "line\n"
      "app_startup_tests: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "
      "\xD0\xB2\xD1\x8B\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
      "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD0\xB0:  \n";
  // Only the tail is compared, since other output may precede it. Without this check a shorter
  // capture would wrap the unsigned subtraction and make substr throw.
  ASSERT_GE(streams.size(), expected.size()) << streams;
  EXPECT_EQ(streams.substr(streams.size() - expected.size()), expected) << streams;
}

TEST_F(Startup, ACloseAskedForDuringACommandWaitsForItToEnd) {
  WriteBytes(kLog, "");
  WriteBytes("script.txt", "");  // an empty script runs without a database
  bool openDuringCommand = false;
  WhenShown([&] {
    // The close is asked for first and the button's command runs after it, inside the same
    // dispatch. No second close follows, so RunProgram returns only if the postponed one is
    // carried out once the dispatch ends.
    Application->Dispatch([&] {
      Form1->close();  // e.g. the window manager's close button, while the command runs
      openDuringCommand = Form1->isVisible();
      Form1->Button1Click(&Form1->Button1);
    });
  });
  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_TRUE(openDuringCommand);
  // The loading and processed lines show that the command ran in full after the close request; an
  // empty script counts 0 statements.
  EXPECT_EQ(ReadBytes(kLog), DateLine() + AnsiString(texts::kLogLoading) + "script.txt\r\n" +
                                 AnsiString(texts::kLogProcessed) + "0\r\n");
}

}  // namespace
