// A writable "logscripts.txt" in a folder that takes no new file (a shared work folder of mode 0555):
// the date line goes into the same file, through the program's own start-up and close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>

#include "BoxRecorder.h"
#include "CapturedOutput.h"
#include "FixedToday.h"
#include "OtherUsers.h"
#include "WorkDir.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "ui/mdMain.h"

using namespace testing_support;

namespace {

TEST(SharedFolderLog, TakesTheEntriesIntoTheSameFile) {
  WorkDir dir;
  BoxRecorder boxes;
  const FixedToday today{QDate(2026, 3, 5)};
  WriteBytes("logscripts.txt", "before\r\n");
  ::chmod("logscripts.txt", 0666);
  struct stat before {};
  ASSERT_EQ(::stat("logscripts.txt", &before), 0);
  ::chmod(dir.path().c_str(), 0555);
  const ModeRestorer back(dir.path(), 0755);
  // Closed once shown; a close with an entry still waiting keeps the window open, and the loop is then ended
  // outright so that the test fails rather than waits.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (Form1 && Form1->isVisible()) Form1->close();
    if (Form1 && Form1->isVisible()) QCoreApplication::exit(2);
  });
  guard.start(0);

  EXPECT_EQ(RunProgram(*Application), 0);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.at(0).text;
  EXPECT_EQ(ReadBytes("logscripts.txt"), "before\r\n5 Mar 2026\r\n");
  struct stat after {};
  ASSERT_EQ(::stat("logscripts.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
}

// Another user makes "logscripts.txt" a link to a file of root's while the window is open (the folder is
// open to everyone): the next entry (a script that cannot be read) is not written through it but waits,
// the close then fails as with a read-only log and the window stays open, standard error says why, and
// the file behind the link is as it was.
TEST(SharedFolderLog, ALinkPlantedDuringTheSessionIsNotWrittenThrough) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
  WorkDir dir;
  BoxRecorder boxes;
  ::chmod(dir.path().c_str(), 0777);
  WriteBytes("logscripts.txt", "before\r\n");
  WriteBytes("root.txt", "root's own\n");
  ::chmod("root.txt", 0600);
  bool planted = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!Form1 || !Form1->isVisible()) return;
    if (!planted) {
      planted = PlantLinkAs(kNobody, dir.file("root.txt"), "logscripts.txt");
      Form1->Button1Click(&Form1->Button1);  // script.txt is missing: an entry for the log
      Form1->close();
    }
    // A close that failed keeps the window: the loop is ended outright.
    if (Form1 && Form1->isVisible()) QCoreApplication::exit(2);
  });
  guard.start(0);
  int status = 0;
  {
    CapturedOutput captured(dir.file("out.txt"));
    status = RunProgram(*Application);
  }
  ASSERT_TRUE(planted);
  EXPECT_EQ(status, 2) << "the window closed";
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().text, "Cannot create file logscripts.txt.");
  EXPECT_NE(
      ReadBytes(dir.file("out.txt")).find("logscripts.txt is a link owned by user nobody; not followed\n"),
      std::string::npos)
      << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ReadBytes("root.txt"), "root's own\n");
  EXPECT_EQ(OwnerOf("logscripts.txt"), kNobody);
}

}  // namespace
