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

// What the server says of the client window: its place and size, and the frame the window manager
// announced for it (left, right, top, bottom).
struct ClientOnScreen {
  QRect client;
  QList<int> frame;
  QString said;  // what the tools printed, for a failure's message
};

ClientOnScreen Query(const XSession& x, const QString& window) {
  ClientOnScreen seen;
  const QString info = QString::fromLatin1(x.Run("xwininfo", {"-id", window}));
  auto number = [&](const char* label) {
    const QRegularExpressionMatch m = QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  seen.client = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                      number("Height"));
  const QString extents = QString::fromLatin1(x.Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}));
  seen.said = info + extents;
  const QRegularExpressionMatch m =
      QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))").match(extents);
  if (m.hasMatch())
    for (int i = 1; i <= 4; ++i) seen.frame << m.captured(i).toInt();
  return seen;
}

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
    GTEST_SKIP() << "needs Xvfb with openbox, x11-utils and x11-xserver-utils; not installed: "
                 << missing.toStdString();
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

  // The outer size with the frame, and the corner where it is centred on the 1280 x 1024 screen (openbox
  // reserves none of it).
  const auto outer = [](const ClientOnScreen& seen) {
    return seen.client.size().grownBy(QMargins(seen.frame[0], seen.frame[2], seen.frame[1], seen.frame[3]));
  };
  const auto centred = [](QSize size) {
    return QPoint((1280 - size.width()) / 2, (1024 - size.height()) / 2);
  };
  // The place follows the frame's report, which comes after the window is mapped: give it its time.
  ClientOnScreen seen;
  const QDeadlineTimer settled(XSession::kWaitMs);
  do {
    seen = Query(x, window);
    if (seen.frame.size() == 4 && seen.frame != QList<int>{0, 0, 0, 0} &&
        (f.outer.isEmpty() || outer(seen) == f.outer) &&
        (seen.client.topLeft() - QPoint(seen.frame[0], seen.frame[2]) - centred(outer(seen)))
                .manhattanLength() <= 2)
      break;
    QThread::msleep(50);
  } while (!settled.hasExpired());

  SCOPED_TRACE(seen.said.toStdString());
  ASSERT_EQ(seen.frame.size(), 4) << "no frame announced";
  ASSERT_NE(seen.frame, (QList<int>{0, 0, 0, 0})) << "the window manager gave no frame";
  if (!f.outer.isEmpty()) {
    EXPECT_EQ(outer(seen).width(), f.outer.width()) << "inside and frame";
    EXPECT_EQ(outer(seen).height(), f.outer.height()) << "inside and frame";
  }
  EXPECT_NEAR(seen.client.x() - seen.frame[0], centred(outer(seen)).x(), 1) << "the frame's left edge";
  EXPECT_NEAR(seen.client.y() - seen.frame[2], centred(outer(seen)).y(), 1) << "the frame's top edge";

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
