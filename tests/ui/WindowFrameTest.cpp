// The main window under a real window manager (openbox on a private Xvfb): once the frame is known, the
// window's inside and the frame together take the outer size, centred on the screen. Read back with the X
// tools, from the server, not from Qt.
#include <gtest/gtest.h>
#include <poll.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <iostream>

#include "BoxRecorder.h"
#include "ChildWindow.h"
#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "ui/mdMain.h"

namespace {

using ui_test::XSession;

// Shows the window, tells the test its X window once the window manager has framed it, and stays until
// the test has looked (a line or the end of its standard input).
int FramedWindowChild() {
  ui_test::ChildWindow child;
  if (!child.Show()) return 1;
  TForm1& form = child.form;
  // Bounded: a window manager that never reports a frame leaves the window as it is, and the test says so.
  (void)QTest::qWaitFor([&] { return !form.windowHandle()->frameMargins().isNull(); }, XSession::kWaitMs);
  QTest::qWait(200);
  std::cout << "window " << form.winId() << std::endl;
  pollfd input{0, POLLIN, 0};
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (!deadline.hasExpired() && ::poll(&input, 1, 0) == 0) QTest::qWait(20);
  return 0;
}
const ui_test::ChildMode framedWindowChild("framed-window", FramedWindowChild);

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

TEST(WindowFrameTest, InsideAndFrameTogetherTakeTheOuterSizeCentredOnTheScreen) {
  const XSession::Options options{.windowManager = true};
  if (const QString missing = XSession::MissingPrograms(options); !missing.isEmpty())
    GTEST_SKIP() << "needs Xvfb with openbox, x11-utils and x11-xserver-utils; not installed: "
                 << missing.toStdString();
  XSession x(options);
  ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
  const std::unique_ptr<QProcess> child = x.StartChild("framed-window");

  QByteArray said;
  const QDeadlineTimer told(XSession::kWaitMs);
  while (!said.contains('\n') && !told.hasExpired() && child->state() != QProcess::NotRunning)
    if (child->waitForReadyRead(100)) said += child->readAllStandardOutput();
  const QRegularExpressionMatch named =
      QRegularExpression(R"(window (\d+))").match(QString::fromLatin1(said));
  ASSERT_TRUE(named.hasMatch()) << "the window was not shown: " << said.toStdString();
  const QString window = named.captured(1);

  // The fit follows the frame's report, which comes after the window is mapped: give it its time.
  ClientOnScreen seen;
  const QDeadlineTimer settled(XSession::kWaitMs);
  do {
    seen = Query(x, window);
    if (seen.frame.size() == 4 && seen.client.width() + seen.frame[0] + seen.frame[1] == 437 &&
        seen.client.height() + seen.frame[2] + seen.frame[3] == 185 &&
        std::abs(seen.client.x() - seen.frame[0] - (1280 - 437) / 2) <= 1 &&
        std::abs(seen.client.y() - seen.frame[2] - (1024 - 185) / 2) <= 1)
      break;
    QThread::msleep(50);
  } while (!settled.hasExpired());

  SCOPED_TRACE(seen.said.toStdString());
  // openbox's default theme: 1 pixel left and right, a 20-pixel title bar, a 5-pixel bottom handle.
  ASSERT_EQ(seen.frame, (QList<int>{1, 1, 20, 5})) << "the frame openbox announced";
  EXPECT_EQ(seen.client.width(), 435) << "437 with the frame";
  EXPECT_EQ(seen.client.height(), 160) << "185 with the frame";
  // The frame at the centre of the 1280 x 1024 screen (openbox reserves none of it).
  EXPECT_NEAR(seen.client.x() - 1, (1280 - 437) / 2, 1);
  EXPECT_NEAR(seen.client.y() - 20, (1024 - 185) / 2, 1);

  child->write("done\n");
  child->closeWriteChannel();
  EXPECT_TRUE(XSession::Finish(*child));
}

}  // namespace
