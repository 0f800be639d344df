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
#include <QThread>
#include <QTimer>
#include <iostream>
#include <memory>
#include <string>

#include "FirebirdDatabase.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "XProgram.h"
#include "app/Program.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace ui_test {
namespace {

using testing_support::CrLfText;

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

struct Desktop {
  const char* name;
  int panel;  // the height a panel along the bottom edge reserves; 0: none
  friend void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }
};

class LongStatementBox : public testing::TestWithParam<Desktop> {
 protected:
  // A session of its own for each test: the panel changes the work area.
  void SetUp() override {
    const XSession::Options options{.windowManager = true};
    if (const QString missing = XSession::MissingPrograms(options); !missing.isEmpty())
      GTEST_SKIP() << "not installed: " << missing.toStdString();
    x_ = std::make_unique<XSession>(options);
    ASSERT_TRUE(x_->Error().isEmpty()) << x_->Error().toStdString();
    program_ = std::make_unique<XProgram>(*x_);
  }

  void TearDown() override { program_.reset(); }

  // A panel that reserves `height` pixels along the bottom edge of the screen. openbox takes a strut as
  // it manages the window, so the work area is the rest once it has caught up with the panel's map.
  void AddPanel(int height) {
    const QString panel = x_->ShowBottomPanel(height);
    ASSERT_FALSE(panel.isEmpty()) << "the X server refused the panel";
    ASSERT_TRUE(x_->WindowManagerCaughtUp()) << "the window manager did not handle the panel's map";
    const QByteArray workArea = "= 0, 0, 1280, " + QByteArray::number(1024 - height) + ",";
    ASSERT_TRUE(x_->Run("xprop", {"-root", "_NET_WORKAREA"}).contains(workArea))
        << "the window manager kept the whole screen as its work area; the panel: "
        << x_->Place(panel).said.toStdString() << "; the screen shows:\n"
        << x_->Described().toStdString();
  }

  // A line the child writes to its standard output.
  QString ReadLine() {
    QProcess& child = program_->process();
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (!child.canReadLine() && !deadline.hasExpired() && child.state() == QProcess::Running)
      child.waitForReadyRead(100);
    return QString::fromLatin1(child.readLine()).trimmed();
  }

  WorkDir dir_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<XProgram> program_;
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

  QProcessEnvironment env;
  env.insert(kDatabaseVariable, QString::fromStdString(database));
  // A megabyte on standard error would fill a pipe nobody reads while the box is open.
  program_->process().setStandardErrorFile(QString::fromStdString(dir_.file("stderr.txt")));
  ASSERT_NO_FATAL_FAILURE(program_->StartChild("long-line-window", env));
  ASSERT_NO_FATAL_FAILURE(program_->WaitForMainWindow());
  ASSERT_NO_FATAL_FAILURE(program_->Click(kButton1));
  const QString box = program_->WaitForOtherWindow();
  ASSERT_FALSE(box.isEmpty()) << "no box came up";

  // The window manager announces the frame first; the program then fits the box to it, which, beside a
  // panel, makes it shorter. In between (100 ms and more on a loaded machine) the frame is there round
  // the box of the height it had without one, past the available area: a place that has stayed the same
  // for a while is no sign that the fit is done. So the wait is for the box inside the area, framed, as
  // the server reports it twice in a row; one that never gets there fails once the wait is over.
  const QRect available(0, 0, 1280, 1024 - panel);
  XSession::Placement seen = x_->Place(box);
  const QDeadlineTimer settled(XSession::kWaitMs);
  for (XSession::Placement before;
       !(seen.framed && seen == before && available.contains(seen.Outer())) && !settled.hasExpired();) {
    QThread::msleep(50);
    before = seen;
    seen = x_->Place(box);
  }
  SCOPED_TRACE(seen.said.toStdString());
  ASSERT_TRUE(seen.framed) << "the window manager gave no frame";
  EXPECT_TRUE(available.contains(seen.Outer()))
      << "frame at " << seen.Outer().x() << "," << seen.Outer().y() << " of " << seen.Outer().width() << "x"
      << seen.Outer().height();
  EXPECT_GT(seen.Outer().height(), available.height() * 3 / 4)
      << "the text has the height there is to show in";

  program_->process().write("where\n");
  const QRegularExpressionMatch ok = QRegularExpression(R"(^ok (\d+) (-?\d+) (-?\d+)$)").match(ReadLine());
  ASSERT_TRUE(ok.hasMatch()) << "the child found no box";
  ASSERT_EQ(ok.captured(1), box);
  const QPoint okInBox(ok.captured(2).toInt(), ok.captured(3).toInt());
  ASSERT_TRUE(QRect(QPoint(0, 0), seen.client.size()).contains(okInBox)) << "OK outside the box";
  EXPECT_TRUE(available.contains(seen.client.topLeft() + okInBox)) << "OK off the available area";
  ASSERT_NO_FATAL_FAILURE(program_->Click({okInBox.x(), okInBox.y()}, box));

  // The click closes the box; the window stays.
  EXPECT_TRUE(program_->WaitUntilGone(box)) << "the click on OK did not close the box";
  ASSERT_NO_FATAL_FAILURE(program_->Close());
  ASSERT_EQ(program_->ExitCode(), 0);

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
