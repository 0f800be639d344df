// A writable "logscripts.txt" in a folder that takes no new file (a shared work folder of mode 0555):
// the date line goes into the same file, through the program's own start-up and close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>

#include "BoxRecorder.h"
#include "FixedToday.h"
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

}  // namespace
