// A "logscripts.txt" that is no regular file refuses the start as an unreadable one does, through the
// program's own start-up path with boxes recorded. The kinds a faulty start could wait on for ever (a
// FIFO) are tried through the real executable instead, in SpecialLogProcessTest.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "BoxRecorder.h"
#include "SpecialFiles.h"
#include "WorkDir.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "ui/mdMain.h"

using namespace testing_support;

namespace {

class SpecialLogAtStart : public testing::TestWithParam<SpecialCase> {
 protected:
  WorkDir dir;
  BoxRecorder boxes;
};

TEST_P(SpecialLogAtStart, IsRefusedLikeAnUnreadableLogWithStatusOneAndNoWindow) {
  if (!MakeSpecial("logscripts.txt", GetParam().kind))
    GTEST_SKIP() << "cannot make one here (a device needs root)";
  const std::string before = EntryKind("logscripts.txt");
  // Should the start go on regardless, the loop runs: the window is seen, and the loop is ended outright (a
  // close with the date line waiting fails too, so a close alone would not end it). The timer goes with the
  // test, so it cannot act in another one.
  bool sawWindow = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) sawWindow = sawWindow || w->isVisible();
    QCoreApplication::exit(2);
  });
  guard.start(0);
  EXPECT_EQ(RunProgram(*Application), 1);
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{"Cannot open file logscripts.txt."});
  EXPECT_FALSE(sawWindow);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(EntryKind("logscripts.txt"), before);
}

// Reading these ends at once even when the code is faulty; a FIFO's would not.
INSTANTIATE_TEST_SUITE_P(Kinds, SpecialLogAtStart,
                         testing::Values(SpecialCase{"Folder", Special::Folder},
                                         SpecialCase{"Socket", Special::Socket},
                                         SpecialCase{"Device", Special::Device},
                                         SpecialCase{"LinkToAFolder", Special::LinkToFolder},
                                         SpecialCase{"LinkToADevice", Special::LinkToDevice}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
