// The window while a statement is under way (it waits on a row the test holds, for as long as the test
// wants): its thread stays free, the screen shows the count and the bar of the last completed step, input
// is thrown away and a close waits for the run.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "HeldLine.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/Views.h"
#include "texts/SystemTexts.h"

namespace faults {
namespace {

using testing_support::HeldLine;
using testing_support::HeldLineLock;
using testing_support::InsertLine;
using testing_support::StatementUnderWay;

using testing_support::CrLfText;
using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WindowFixture;
using testing_support::WriteBytes;

// What the window has painted (the offscreen platform's backing store), in one control's place.
QImage Painted(QWidget& window, const QWidget& control) {
  const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
  return screen.copy(QRect(control.mapTo(&window, QPoint(0, 0)), control.size()));
}

// The columns of the bar's middle row painted in its fill colour.
std::vector<int> FilledColumns(const QImage& bar, const QColor& fill) {
  std::vector<int> columns;
  for (int x = 0; x < bar.width(); ++x)
    if (bar.pixelColor(x, bar.height() / 2) == fill) columns.push_back(x);
  return columns;
}

class WindowLiveness : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    file = dir.file("db.gdb");
    MakeDatabase(file, {testing_support::kUniqueIds});
    NewForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 10000));
    ASSERT_TRUE(Open(*form, file));
  }

  // Calls `probe` every 20 ms on the window's thread while `button` runs its command; returns how
  // often it was called.
  int ClickProbing(TButton& button, const std::function<void()>& probe) {
    int calls = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!Application->Busy()) return;
      ++calls;
      probe();
    });
    timer.start();
    Click(button);
    return calls;
  }

  QWidget& ViewOf(const char* name) const {
    QWidget* view = form->ClientArea()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    EXPECT_NE(view, nullptr) << name;
    return *view;
  }

  std::string file;
};

struct HeldAt {
  const char* name;
  std::vector<std::string> script;
  int done;             // statements completed while the held one is under way
  std::string caption;  // what the label must show meanwhile (Windows-1251)
  friend void PrintTo(const HeldAt& c, std::ostream* os) { *os << c.name; }
};

class HeldStatementOnScreen : public WindowLiveness, public ::testing::WithParamInterface<HeldAt> {};

TEST_P(HeldStatementOnScreen, ShowsTheLastCompletedStepOnScreenWhileItRuns) {
  const HeldAt& c = GetParam();
  WriteBytes("script.txt", CrLfText(c.script));
  const int n = int(c.script.size());
  QWidget& label = ViewOf("lblCount");
  auto& bar = dynamic_cast<QProgressBar&>(ViewOf("ProgressBar"));
  const QColor fill = bar.palette().color(QPalette::Active, QPalette::Highlight);

  HeldLineLock held(file);
  int seenHeld = 0;
  QImage labelDuring, barDuring;
  std::string captionDuring;
  int positionDuring = -1;
  const int calls = ClickProbing(form->Button1, [&] {
    if (seenHeld == 0 && !StatementUnderWay(file, HeldLine())) return;
    // Five calls (five turns of the window's event loop, each with its frame) while the held line waits:
    // the screen has caught up with the step before it by then. The line waits until the test lets it go.
    if (++seenHeld != 5) return;
    labelDuring = Painted(*form, label);
    barDuring = Painted(*form, bar);
    captionDuring = form->lblCount.Caption();
    positionDuring = form->ProgressBar.Position();
    held.Rollback();
  });
  ASSERT_GE(seenHeld, 5) << "the window's thread must run while the held statement waits (" << calls
                         << " timer calls during the command)";
  EXPECT_EQ(captionDuring, c.caption);
  EXPECT_EQ(positionDuring, c.done);

  // The label as painted then, against the same label painting the expected text now.
  form->lblCount.SetCaption(c.caption);
  views::PaintPending();
  EXPECT_EQ(labelDuring, Painted(*form, label)) << "the painted label lags its text";

  // The bar's fill as painted then: the blocks of c.done of n, within the bar's inside (2 px borders).
  const std::vector<int> filled = FilledColumns(barDuring, fill);
  const int inside = bar.width() - 4;
  if (c.done == 0) {
    EXPECT_TRUE(filled.empty());
  } else {
    ASSERT_FALSE(filled.empty()) << "no step of the bar painted";
    const int end = 2 + inside * c.done / n;
    EXPECT_LE(filled.back(), end + bar.height()) << "the bar is painted ahead of its position";
    EXPECT_GE(filled.back(), end - bar.height()) << "the bar is painted behind its position";
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HeldStatementOnScreen,
                         ::testing::Values(
                             // «обработанно 0 из 2»
                             HeldAt{"FirstLine",
                                    {HeldLine(), InsertLine(1)},
                                    0,
                                    "\xEE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xED\xEE 0 \xE8\xE7 2"},
                             // «обработано 1 из 3»
                             HeldAt{"AfterAQuickOne",
                                    {InsertLine(1), HeldLine(), InsertLine(2)},
                                    1,
                                    "\xEE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE 1 \xE8\xE7 3"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Input that reaches the window while a statement runs: a click on a command button and a close.
enum class Input { Click, Close };

class InputDuringARun : public WindowLiveness, public ::testing::WithParamInterface<Input> {};

TEST_P(InputDuringARun, HasNoEffectUntilTheRunReturns) {
  WriteBytes("script.txt", CrLfText({InsertLine(1), HeldLine()}));
  const std::string loading = S(texts::kLogLoading) + "script.txt";
  QWidget& button = ViewOf("Button2");  // the guarded command: its check query would show in the log
  HeldLineLock held(file);
  bool sent = false, checked = false;
  ClickProbing(form->Button1, [&] {
    if (sent || form->ProgressBar.Position() != 1 || !StatementUnderWay(file, HeldLine())) return;
    sent = true;
    if (GetParam() == Input::Click) {
      const QPoint centre = button.rect().center();
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(&button, new QMouseEvent(type, centre, button.mapToGlobal(centre),
                                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    } else {
      form->close();
    }
    // Posted after the input, so delivered after it: by then the input has had whatever effect it has,
    // while the second line still waits on the test's lock. Nothing has happened; then the line may end.
    QMetaObject::invokeMethod(
        form.get(),
        [&] {
          checked = true;
          EXPECT_TRUE(form->isVisible());
          EXPECT_EQ(LogLines(*form).back(), loading);
          // Only the entries made so far, each on disk as it was made.
          EXPECT_EQ(ReadBytes("logscripts.txt"), CrLfText(LogLines(*form)));
          held.Rollback();
        },
        Qt::QueuedConnection);
  });
  ASSERT_TRUE(sent && checked) << "the input was not checked while the second line was under way";
  EXPECT_EQ(CountT(file), 2);

  if (GetParam() == Input::Click) {
    // The click was thrown away, not kept for later: the guarded command (whose missing script1.txt
    // would add a failure line quoting the check query) never runs. A marker posted now comes after
    // anything held back from the run.
    bool marker = false;
    QMetaObject::invokeMethod(
        form.get(), [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker; }, 10000));
    EXPECT_EQ(LogLines(*form).back(), S(texts::kLogProcessed) + "2");
    EXPECT_TRUE(boxes.boxes.empty());
  } else {
    // The close is taken up once the run has returned, and saves the whole run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10000));
    EXPECT_EQ(testing_support::Lines(form->ActivityLog()).back(), S(texts::kLogProcessed) + "2");
    EXPECT_NE(ReadBytes("logscripts.txt").find(S(texts::kLogProcessed) + "2\r\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InputDuringARun, ::testing::Values(Input::Click, Input::Close),
                         [](const auto& row) { return row.param == Input::Click ? "Click" : "Close"; });

}  // namespace
}  // namespace faults
