// A failing line of a megabyte, shown in the window's message box under a real window manager (openbox
// on a private Xvfb of 1280 x 1024): the box and its frame stay within the screen's available area, also
// beside a panel that takes part of the screen, and its OK is pressed with the mouse, through the X
// server, as an operator presses it. The whole statement is still in the log and on standard error.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <iostream>
#include <memory>
#include <string>

#include "FirebirdDatabase.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace ui_test {
namespace {

using testing_support::CrLfText;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr const char* kDatabaseVariable = "POPRAVKI_LONG_BOX_DATABASE";

// Says where the open box's OK is, in the box, when the test writes a line: "ok <window> <x> <y>".
void AnswerWhereOkIs() {
  pollfd input{0, POLLIN, 0};
  if (::poll(&input, 1, 0) != 1) return;
  char line[64];
  if (::read(0, line, sizeof line) <= 0) return;
  QWidget* box = QApplication::activeModalWidget();
  const auto* ok = box ? box->findChild<QPushButton*>() : nullptr;
  if (!ok) {
    std::cout << "no box" << std::endl;
    return;
  }
  const QPoint centre = ok->mapTo(box, ok->rect().center());
  std::cout << "ok " << box->winId() << " " << centre.x() << " " << centre.y() << std::endl;
}

// The child: the program as its entry point starts it, with the real boxes, its connection pointed at the
// test's database without connecting.
int LongLineWindow() {
  boxes::InstallQtPresenter();
  QTimer::singleShot(0, [] {
    Form1->Database.Params.SetValue("Database", qgetenv(kDatabaseVariable).toStdString());
    Form1->Database.Params.SetValue("SQLDialect", "3");
  });
  QTimer asked;
  QObject::connect(&asked, &QTimer::timeout, &AnswerWhereOkIs);
  asked.start(50);
  return RunProgram(*Application);
}
const ChildMode longLineWindow("long-line-window", LongLineWindow);

// An update with a list of codes, a megabyte long, on one line: more than the engine takes in a statement.
std::string MegabyteLine() {
  std::string line = "update N_POPR set KOD_UNIV = KOD_UNIV where KOD_UNIV in ('U-0'";
  for (int i = 1; line.size() < 1'000'000; ++i) line += ", 'U-" + std::to_string(i) + "'";
  return line + ")";
}

// The place and size of an X window on the screen, and the frame the window manager announced for it.
struct OnScreen {
  QRect client;
  QMargins frame;
  bool framed = false;
  QString said;  // what the tools printed, for a failure's message
  QRect Outer() const { return client.marginsAdded(frame); }
  bool operator==(const OnScreen& other) const {
    return client == other.client && frame == other.frame && framed == other.framed;
  }
};

OnScreen Query(const XSession& x, const QString& window) {
  OnScreen seen;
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
  if (m.hasMatch()) {
    // left, right, top, bottom
    seen.frame =
        QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    seen.framed = !seen.frame.isNull();
  }
  return seen;
}

// Log texts as literal bytes (Windows-1251).
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // «Загружаем файл: »
const std::string kFailed =  // «Ошибка выполнения запроса:  »
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";

// "Добавление глоб. поправок -2" at 96 dots per inch: its centre in the window.
constexpr int kButton1X = 248 + 171 / 2, kButton1Y = 112 + 25 / 2;

struct Desktop {
  const char* name;
  int panel;  // the height a panel along the bottom edge reserves; 0: none
  friend void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }
};

class LongStatementBox : public testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    const XSession::Options options{.windowManager = true};
    QString missing = XSession::MissingPrograms(options);
    for (const char* tool : {"xdotool", "wmctrl"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) missing += QString(" ") + tool;
    if (!missing.trimmed().isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
    x_ = std::make_unique<XSession>(options);
    ASSERT_TRUE(x_->Error().isEmpty()) << x_->Error().toStdString();
  }

  void TearDown() override {
    for (QProcess* p : {child_.get(), panel_.get()})
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(XSession::kWaitMs);
      }
  }

  // A window that reserves `height` pixels along the bottom edge of the screen, as a desktop's panel
  // does (_NET_WM_STRUT_PARTIAL); returns once the window manager has taken the rest as its work area.
  void AddPanel(int height) {
    panel_ = std::make_unique<QProcess>();
    panel_->setProcessEnvironment(x_->Environment());
    panel_->start("xev", {"-geometry", QString("1280x%1+0+%2").arg(height).arg(1024 - height)});
    ASSERT_TRUE(panel_->waitForStarted(XSession::kWaitMs));
    QString window;
    const QDeadlineTimer shown(XSession::kWaitMs);
    while (window.isEmpty() && !shown.hasExpired()) {
      window =
          QString::fromLatin1(x_->Run("xdotool", {"search", "--name", "Event Tester"})).section('\n', 0, 0);
      if (window.isEmpty()) QThread::msleep(50);
    }
    ASSERT_FALSE(window.isEmpty()) << "the panel did not appear";
    ASSERT_FALSE(
        x_->Run("xprop", {"-id", window, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                          "_NET_WM_STRUT_PARTIAL", QString("0,0,0,%1,0,0,0,0,0,0,0,1279").arg(height)})
            .isNull());
    const QByteArray workArea = "= 0, 0, 1280, " + QByteArray::number(1024 - height) + ",";
    const QDeadlineTimer reserved(XSession::kWaitMs);
    while (!x_->Run("xprop", {"-root", "_NET_WORKAREA"}).contains(workArea)) {
      ASSERT_FALSE(reserved.hasExpired()) << "the window manager kept the whole screen as its work area";
      QThread::msleep(50);
    }
  }

  // The visible windows of the child, as the X server lists them.
  QStringList Windows() const {
    const QString pid = QString::number(child_->processId());
    QStringList found = QString::fromLatin1(x_->Run("xdotool", {"search", "--onlyvisible", "--pid", pid}))
                            .split('\n', Qt::SkipEmptyParts);
    for (QString& w : found) w = w.trimmed();
    return found;
  }

  // A line the child writes to its standard output.
  QString ReadLine() {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (!child_->canReadLine() && !deadline.hasExpired() && child_->state() == QProcess::Running)
      child_->waitForReadyRead(100);
    return QString::fromLatin1(child_->readLine()).trimmed();
  }

  testing_support::WorkDir dir_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<QProcess> child_;
  std::unique_ptr<QProcess> panel_;
};

TEST_P(LongStatementBox, StaysInTheAvailableAreaAndItsOkIsPressedByTheMouse) {
  const int panel = GetParam().panel;
  if (panel) {
    ASSERT_NO_FATAL_FAILURE(AddPanel(panel));
  }
  const std::string line = MegabyteLine();
  const std::string database = dir_.file("popr.gdb");
  testing_support::CreateDatabase(database);
  WriteBytes("logscripts.txt", "");
  WriteBytes("script.txt", CrLfText({line}));

  child_ = std::make_unique<QProcess>();
  QProcessEnvironment env = x_->Environment();
  env.insert(kChildModeVariable, "long-line-window");
  env.insert(kDatabaseVariable, QString::fromStdString(database));
  child_->setProcessEnvironment(env);
  // A megabyte on standard error would fill a pipe nobody reads while the box is open.
  child_->setStandardErrorFile(QString::fromStdString(dir_.file("stderr.txt")));
  child_->start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child_->waitForStarted(XSession::kWaitMs));

  QString window;
  const QDeadlineTimer shown(XSession::kWaitMs);
  while (window.isEmpty() && !shown.hasExpired()) {
    window = Windows().value(0);
    if (window.isEmpty()) QThread::msleep(50);
  }
  ASSERT_FALSE(window.isEmpty()) << "the window did not appear";
  ASSERT_FALSE(x_->Run("xdotool", {"windowactivate", "--sync", window}).isNull());
  ASSERT_FALSE(x_->Run("xdotool", {"mousemove", "--window", window, QString::number(kButton1X),
                                   QString::number(kButton1Y), "click", "1"})
                   .isNull());

  QString box;
  const QDeadlineTimer failed(XSession::kWaitMs);
  while (box.isEmpty() && !failed.hasExpired()) {
    for (const QString& w : Windows())
      if (w != window) box = w;
    if (box.isEmpty()) QThread::msleep(50);
  }
  ASSERT_FALSE(box.isEmpty()) << "no box came up";

  // The box is placed once its frame is announced: wait until the server reports the same place twice.
  OnScreen seen = Query(*x_, box);
  const QDeadlineTimer settled(XSession::kWaitMs);
  for (OnScreen before; !(seen.framed && seen == before) && !settled.hasExpired();) {
    QThread::msleep(100);
    before = seen;
    seen = Query(*x_, box);
  }
  SCOPED_TRACE(seen.said.toStdString());
  ASSERT_TRUE(seen.framed) << "the window manager gave no frame";
  const QRect available(0, 0, 1280, 1024 - panel);
  EXPECT_TRUE(available.contains(seen.Outer()))
      << "frame at " << seen.Outer().x() << "," << seen.Outer().y() << " of " << seen.Outer().width() << "x"
      << seen.Outer().height();
  EXPECT_GT(seen.Outer().height(), available.height() * 3 / 4)
      << "the text has the height there is to show in";

  child_->write("where\n");
  const QRegularExpressionMatch ok = QRegularExpression(R"(^ok (\d+) (-?\d+) (-?\d+)$)").match(ReadLine());
  ASSERT_TRUE(ok.hasMatch()) << "the child found no box";
  ASSERT_EQ(ok.captured(1), box);
  const QPoint okInBox(ok.captured(2).toInt(), ok.captured(3).toInt());
  ASSERT_TRUE(QRect(QPoint(0, 0), seen.client.size()).contains(okInBox)) << "OK outside the box";
  EXPECT_TRUE(available.contains(seen.client.topLeft() + okInBox)) << "OK off the available area";
  ASSERT_FALSE(x_->Run("xdotool", {"mousemove", "--window", box, QString::number(okInBox.x()),
                                   QString::number(okInBox.y()), "click", "1"})
                   .isNull());

  // The click closes the box; the window stays.
  const QDeadlineTimer closed(XSession::kWaitMs);
  while (Windows().contains(box) && !closed.hasExpired()) QThread::msleep(50);
  EXPECT_FALSE(Windows().contains(box)) << "the click on OK did not close the box";
  ASSERT_FALSE(x_->Run("wmctrl", {"-i", "-c", window}).isNull());
  ASSERT_TRUE(XSession::Finish(*child_));

  // The whole statement in the log, as the failure line carries it (its CR LF stored as a line end), and
  // on standard error.
  EXPECT_EQ(testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt")),
            (std::vector<std::string>{kLoading + "script.txt", kFailed + line, ""}));
  const std::string stderrText = ReadBytes(dir_.file("stderr.txt"));
  EXPECT_NE(stderrText.find("script.txt, line 1: " + line + ": "), std::string::npos)
      << stderrText.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LongStatementBox,
                         testing::Values(Desktop{"WholeScreen", 0}, Desktop{"PanelAlongTheBottom", 100}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui_test
