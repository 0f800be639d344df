// The main window and the message box under a real window manager (openbox on a private Xvfb): once
// the window manager has announced its frame, whatever that frame is, the inside is placed so that
// inside and frame together take the outer size, centred on the screen; also for a program that was
// already showing its window when the window manager started. Read back with the X tools, from the
// server, not from Qt.
#include <gtest/gtest.h>
#include <poll.h>

#include <QDeadlineTimer>
#include <QDialog>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <iostream>
#include <ostream>

#include "BoxRecorder.h"
#include "ChildWindow.h"
#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace {

using ui_test::XSession;

// Tells the test the X window of `shown` and stays until the test has looked (a line or the end of its
// standard input).
int TellAndStay(QWidget& shown) {
  std::cout << "window " << shown.winId() << std::endl;
  pollfd input{0, POLLIN, 0};
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (!deadline.hasExpired() && ::poll(&input, 1, 0) == 0) QTest::qWait(20);
  return 0;
}

int FramedWindowChild() {
  ui_test::ChildWindow child;
  if (!child.Show()) return 1;
  return TellAndStay(child.form);
}
const ui_test::ChildMode framedWindowChild("framed-window", FramedWindowChild);

// The window's message box, shown as a failing run shows it, without waiting for its OK.
int FramedBoxChild() {
  const testing_support::WorkDir work;
  std::unique_ptr<QDialog> box(
      boxes::MakeMessageBox(AnsiString("Popravki"), AnsiString("insert into NO_SUCH_TABLE values (1)")));
  box->show();
  if (!QTest::qWaitForWindowExposed(box.get(), XSession::kWaitMs)) return 1;
  return TellAndStay(*box);
}
const ui_test::ChildMode framedBoxChild("framed-box", FramedBoxChild);

struct Framing {
  const char* name;
  const char* child;  // the child mode that shows the window
  bool managerFirst;  // openbox runs before the program starts; else it starts once the window shows
  QSize outer;        // the outer size the window must take; empty: its own
  friend void PrintTo(const Framing& f, std::ostream* os) { *os << f.name; }
};

class WindowFrameTest : public testing::TestWithParam<Framing> {};

TEST_P(WindowFrameTest, InsideAndAnnouncedFrameTogetherAreCentredOnTheScreen) {
  const Framing& f = GetParam();
  const XSession::Options options{.windowManager = f.managerFirst};
  if (const QString missing = XSession::MissingPrograms({.windowManager = true}); !missing.isEmpty())
    GTEST_SKIP() << "not installed: " << missing.toStdString();
  XSession x(options);
  ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
  const std::unique_ptr<QProcess> child = x.StartChild(f.child);

  QByteArray said;
  const QDeadlineTimer told(XSession::kWaitMs);
  while (!said.contains('\n') && !told.hasExpired() && child->state() != QProcess::NotRunning)
    if (child->waitForReadyRead(100)) said += child->readAllStandardOutput();
  const QRegularExpressionMatch named =
      QRegularExpression(R"(window (\d+))").match(QString::fromLatin1(said));
  ASSERT_TRUE(named.hasMatch()) << "the window was not shown: " << said.toStdString();
  const QString window = named.captured(1);
  if (!f.managerFirst) {
    x.StartWindowManager();
    ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
  }

  // The corner where the outer size is centred on the 1280 x 1024 screen (openbox reserves none of it).
  const auto centred = [](QSize size) {
    return QPoint((1280 - size.width()) / 2, (1024 - size.height()) / 2);
  };
  // The place follows the frame's report, which comes after the window is mapped: give it its time.
  XSession::Placement seen;
  const QDeadlineTimer settled(XSession::kWaitMs);
  do {
    seen = x.Place(window);
    if (seen.framed && (f.outer.isEmpty() || seen.Outer().size() == f.outer) &&
        (seen.Outer().topLeft() - centred(seen.Outer().size())).manhattanLength() <= 2)
      break;
    QThread::msleep(50);
  } while (!settled.hasExpired());

  SCOPED_TRACE(seen.said.toStdString());
  ASSERT_TRUE(seen.framed) << "the window manager announced no frame, or an empty one";
  if (!f.outer.isEmpty()) {
    EXPECT_EQ(seen.Outer().width(), f.outer.width()) << "inside and frame";
    EXPECT_EQ(seen.Outer().height(), f.outer.height()) << "inside and frame";
  }
  EXPECT_NEAR(seen.Outer().x(), centred(seen.Outer().size()).x(), 1) << "the frame's left edge";
  EXPECT_NEAR(seen.Outer().y(), centred(seen.Outer().size()).y(), 1) << "the frame's top edge";

  child->write("done\n");
  child->closeWriteChannel();
  EXPECT_TRUE(XSession::Finish(*child));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowFrameTest,
                         testing::Values(Framing{"Window", "framed-window", true, QSize(437, 185)},
                                         Framing{"WindowBeforeItsManager", "framed-window", false,
                                                 QSize(437, 185)},
                                         Framing{"MessageBox", "framed-box", true, QSize()},
                                         Framing{"MessageBoxBeforeItsManager", "framed-box", false, QSize()}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
