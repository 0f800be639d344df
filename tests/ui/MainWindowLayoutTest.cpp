// The main window as laid out at 96 dots per inch: places, sizes, texts, visibility, focus order,
// stacking, scrolling, font, pictures.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <ostream>
#include <utility>

#include "WindowFixture.h"
#include "classlib/gui/Views.h"
#include "ui/WindowFont.h"

namespace {

using testing_support::WindowFixture;

// The widget kinds are tried in turn, and one that matches none yields a text that no table row
// expects. A control of a new kind therefore fails the caption check instead of passing as empty.
QString Caption(const QWidget& widget) {
  if (auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  // A bar that hides its percentage text counts as having no caption, which is what the
  // ProgressBar row expects.
  if (auto* bar = qobject_cast<const QProgressBar*>(&widget))
    return bar->isTextVisible() ? bar->text() : QString();
  return "<unknown kind>";
}

// One expected control. `place` is relative to the control's parent, as QWidget::geometry()
// reports it. `name` also becomes the test's name suffix, so it must be unique and hold only
// letters, digits and underscores.
struct ControlRow {
  const char* name;
  QRect place;
  const char* caption;
  bool visible;
  int tabPresses;  // Tab presses from the path field that reach it; -1: never reached
};

// GoogleTest finds this by argument-dependent lookup, so a failing run prints the control's name
// instead of the raw bytes of the struct.
void PrintTo(const ControlRow& row, std::ostream* out) { *out << row.name; }

class ControlsTableTest : public WindowFixture, public testing::WithParamInterface<ControlRow> {
 protected:
  ControlsTableTest() { NewForm(); }
};

TEST_P(ControlsTableTest, StandsWhereTheLayoutPutsItAndTakesFocusInOrder) {
  const ControlRow& row = GetParam();
  ShowActive();
  QWidget* control = View(row.name);
  ASSERT_NE(control, nullptr) << row.name;
  EXPECT_EQ(control->geometry(), row.place);
  EXPECT_EQ(Caption(*control), QString::fromUtf8(row.caption));
  EXPECT_EQ(control->isVisible(), row.visible);

  // Focus starts on the path field; Tab walks the order and comes back to it after four presses.
  QWidget* path = View("path");
  EXPECT_EQ(QApplication::focusWidget(), path);
  // The starting widget is stored at index 0, so an index equals the number of presses: Button1 is
  // at 1, BitBtn1 at 2, Button2 at 3, and index 4 must be the path field again.
  std::vector<QWidget*> reached{QApplication::focusWidget()};
  for (int press = 1; press <= 4; ++press) {
    // Each key goes to the widget that holds the focus at that moment, because the press before
    // has moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(reached.back(), path);
  if (row.tabPresses >= 0) {
    EXPECT_EQ(reached[std::size_t(row.tabPresses)], control);
  } else {
    // A control marked -1 must appear nowhere in the whole round. BitBtn2 is among them because
    // Qt's Tab order passes over hidden widgets.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), control), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlsTableTest,
    testing::Values(ControlRow{"pathLabel", {16, 16, 55, 13}, "Путь к БД:", true, -1},
                    ControlRow{"path", {16, 32, 297, 21}, "", true, 0},
                    ControlRow{"ProgressBar", {112, 81, 305, 18}, "", true, -1},
                    ControlRow{"Button1", {248, 112, 171, 25}, "Добавление глоб. поправок -2", true, 1},
                    ControlRow{"BitBtn1", {328, 30, 97, 25}, "Открыть БД", true, 2},
                    ControlRow{"Button2", {64, 112, 169, 25}, "Добавление глоб. поправок -1", true, 3},
                    ControlRow{"BitBtn2", {344, 112, 75, 25}, "Старт !", false, -1},
                    ControlRow{"lblCount", {114, 64, 38, 13}, "", false, -1},
                    ControlRow{"Label1", {16, 84, 84, 13}, "Ход выполнения", true, -1}),
    [](const testing::TestParamInfo<ControlRow>& row) { return std::string(row.param.name); });

class MainWindowTest : public WindowFixture {
 protected:
  MainWindowTest() { NewForm(); }
};

TEST_F(MainWindowTest, HasItsOuterSizeCaptionAndFontAndStartsCentred) {
  ShowActive();
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Выполнение скриптов для баз данных"));
  // frameGeometry() counts the window frame and title bar too, so this is the outer size, not that
  // of the client area.
  EXPECT_EQ(form->frameGeometry().size(), QSize(437, 185));
  const QRect screen = form->screen()->availableGeometry();
  // One pixel of tolerance is needed because an odd width cannot be centred exactly: on a screen
  // 1280 wide, 1280 - 437 leaves 843 pixels to split in two.
  EXPECT_NEAR(form->frameGeometry().center().x(), screen.center().x(), 1);
  EXPECT_NEAR(form->frameGeometry().center().y(), screen.center().y(), 1);
  EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button))
      << "button face";

  EXPECT_EQ(form->font().pointSize(), 8);
  // The exact family and height can be expected only where this font file exists. QFontInfo
  // reports the font Qt really matched, which may be a substitute for the one requested.
  if (QFile::exists(window_font::kWineFontFile)) {
    EXPECT_EQ(QFontInfo(form->font()).family(), "MS Sans Serif");
    EXPECT_EQ(QFontMetrics(form->font()).height(), 13);
  }
  auto* bitBtn2 = View("BitBtn2");
  EXPECT_TRUE(bitBtn2->font().bold());
  EXPECT_EQ(QFontInfo(bitBtn2->font()).family(), QFontInfo(form->font()).family());
  EXPECT_FALSE(View("Button1")->font().bold());

  const QImage icon = form->windowIcon().pixmap(32, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "transparent background";
}

TEST_F(MainWindowTest, StartsWithEmptyPathEmptyBarAndStacksInCreationOrder) {
  ShowActive();
  QStringList order;
  // Qt keeps child widgets in stacking order, the last one on top, and raising or lowering a
  // widget moves it in this list. Children that are not widgets are left out.
  for (QObject* child : form->ClientArea()->children())
    if (child->isWidgetType()) order << child->objectName();
  EXPECT_EQ(order, (QStringList{"lblCount", "Label1", "pathLabel", "path", "ProgressBar", "Button1",
                                "BitBtn1", "Button2", "BitBtn2"}));

  EXPECT_TRUE(View<QLineEdit>("path")->isReadOnly());
  EXPECT_EQ(form->path.Text(), "");
  EXPECT_EQ(form->ProgressBar.Min(), 0);
  EXPECT_EQ(form->ProgressBar.Max(), 100);
  EXPECT_EQ(form->ProgressBar.Step(), 10);
  EXPECT_EQ(form->ProgressBar.Position(), 0);
  EXPECT_EQ(View("ProgressBar")->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, PathFieldTextCanBeSelectedButNotChanged) {
  form->path.SetText("/srv/db/base.gdb");
  ShowActive();
  views::PaintPending();
  auto* path = View<QLineEdit>("path");
  QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(path->selectedText(), "/srv/db/base.gdb");
  // The whole text is still selected here. In an editable field the first typed letter would
  // replace it all, so an unchanged path shows that neither typing nor Backspace gets through.
  QTest::keyClicks(path, "xyz");
  QTest::keyClick(path, Qt::Key_Backspace);
  EXPECT_EQ(path->text(), "/srv/db/base.gdb");
  EXPECT_EQ(form->path.Text(), "/srv/db/base.gdb");
}

TEST_F(MainWindowTest, ShowsScrollBarsWhenSmallerAndKeepsControlsInPlace) {
  ShowActive();
  QScrollArea* scroll = form->ScrollArea();
  // The position is measured afresh at each call and in window coordinates, so a scrolled or
  // re-centred client area would show up as a shift from (16, 32).
  auto pathOnWindow = [&] { return View("path")->mapTo(form.get(), QPoint(0, 0)); };
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

  // The controls reach 328 + 97 = 425 pixels across and 112 + 25 = 137 down, so at 300 by 100 they
  // fit in neither direction and both bars are needed.
  form->resize(300, 100);
  // The resize must be processed first, since the scroll area decides on its bars while handling
  // those events.
  QApplication::processEvents();
  EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(pathOnWindow(), QPoint(16, 32));

  form->resize(800, 600);
  QApplication::processEvents();
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(pathOnWindow(), QPoint(16, 32));
  EXPECT_EQ(View("Button1")->geometry(), QRect(248, 112, 171, 25)) << "nothing stretches";
}

TEST_F(MainWindowTest, CounterLabelSizesItselfToItsTextFromItsLeftEdge) {
  ShowActive();
  auto* label = View("lblCount");
  const QFontMetrics metrics = label->fontMetrics();
  // The captions grow and then become empty, so the label must shrink as well as widen.
  for (const std::string_view caption :
       {"обработано 12 из 345"_w, "обработано 12 из 345 - Успешно! "_w, ""_w}) {
    form->lblCount.SetCaption(AnsiString(caption));
    form->lblCount.SetVisible(true);
    views::PaintPending();
    // The left edge, top and height stay fixed and only the width follows the text, trailing blank
    // included. An empty caption gives width 0, yet the label still counts as visible.
    EXPECT_EQ(label->geometry(), QRect(114, 64, metrics.horizontalAdvance(win1251::ToDisplay(caption)), 13));
    EXPECT_TRUE(label->isVisible());
  }
}

// Counts the runs of filled pixels along the middle row of the bar's groove.
int FilledRuns(const QImage& bar, QRgb fill) {
  int runs = 0;
  bool inRun = false;
  for (int x = 0; x < bar.width(); ++x) {
    const bool filled = bar.pixel(x, bar.height() / 2) == fill;
    // A run is counted at its first filled pixel: filled, filled, gap, filled gives 2.
    if (filled && !inRun) ++runs;
    inRun = filled;
  }
  return runs;
}

TEST_F(MainWindowTest, ProgressBarIsDrawnInBlocksAndNeverAsBusy) {
  ShowActive();
  auto* bar = View<QProgressBar>("ProgressBar");
  const QRgb fill = bar->palette().color(QPalette::Highlight).rgb();

  form->ProgressBar.SetPosition(50);
  views::PaintPending();
  // A bar filled without gaps would give a single run, so five or more can only come from separate
  // blocks.
  EXPECT_GE(FilledRuns(bar->grab().toImage(), fill), 5) << "half the bar in separate blocks";

  // 0 of 0 is an empty bar, not Qt's busy animation.
  form->ProgressBar.SetMax(0);
  views::PaintPending();
  // Qt draws the busy animation when minimum and maximum are both 0, so the widget has to keep a
  // non-empty range even though the component's maximum is 0.
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_EQ(FilledRuns(bar->grab().toImage(), fill), 0);
}

struct PictureRow {
  const char* name;
  bool bold;
};

void PrintTo(const PictureRow& row, std::ostream* out) { *out << row.name; }

class PictureButtonTest : public WindowFixture, public testing::WithParamInterface<PictureRow> {
 protected:
  PictureButtonTest() { NewForm(); }
};

// Where the picture stands: left of the caption, 4 pixels apart, the pair centred on the button.
constexpr int kGap = 4;

// With a caption 60 pixels wide on a 97 by 25 button, the pair takes 16 + 4 + 60 = 80, which puts
// the picture at x = 17 / 2 = 8 and y = 9 / 2 = 4. The halves round down, and ShowsPicture()
// compares pixel by pixel, so the button's drawing must round the same way.
QPoint PictureOrigin(const views::ButtonView& button) {
  const int pairWidth = 16 + kGap + button.CaptionWidth();
  return {(button.width() - pairWidth) / 2, (button.height() - 16) / 2};
}

// The columns inside the bevel that hold caption-coloured pixels, left of the picture excluded.
std::pair<int, int> CaptionInk(const QImage& shot, int from, QRgb ink) {
  // Both ends stay -1 when no pixel has the ink colour, and the caller's lower bound on the first
  // column then fails.
  int first = -1, last = -1;
  // Three pixels are skipped at the right, top and bottom so that bevel lines of the same colour
  // are not taken for text.
  for (int x = from; x < shot.width() - 3; ++x)
    for (int y = 3; y < shot.height() - 3; ++y)
      if (shot.pixel(x, y) == ink) {
        if (first < 0) first = x;
        last = x;
        // One inked pixel is enough for a column.
        break;
      }
  return {first, last};
}

// Whether `shot` shows `picture` at `origin`, its transparent pixels showing `face`.
testing::AssertionResult ShowsPicture(const QImage& shot, const QImage& picture, QPoint origin, QRgb face) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb want = qAlpha(picture.pixel(x, y)) == 0 ? face : picture.pixel(x, y);
      const QRgb got = shot.pixel(origin.x() + x, origin.y() + y);
      // Only red, green and blue are compared, so a differing alpha value in the grabbed image
      // does not count.
      if (qRgb(qRed(got), qGreen(got), qBlue(got)) != qRgb(qRed(want), qGreen(want), qBlue(want)))
        return testing::AssertionFailure() << "pixel " << x << "," << y << " of the picture differs";
    }
  return testing::AssertionSuccess();
}

TEST_P(PictureButtonTest, DrawsItsPictureLeftOfTheCaptionWithTheDisabledImageWhenDisabled) {
  const PictureRow& row = GetParam();
  ShowActive();
  auto* button = View<views::ButtonView>(row.name);
  ASSERT_NE(button, nullptr);
  const QImage enabled = button->EnabledPicture();
  const QImage disabled = button->DisabledPicture();
  ASSERT_EQ(enabled.size(), QSize(16, 16));
  ASSERT_EQ(disabled.size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(enabled.pixel(0, 15)), 0) << "the bottom-left colour is transparent";
  EXPECT_NE(enabled, disabled);
  EXPECT_EQ(button->font().bold(), row.bold);

  const QRgb face = button->palette().color(QPalette::Button).rgb();
  const QImage shot = button->grab().toImage();
  const QPoint origin = PictureOrigin(*button);
  EXPECT_TRUE(ShowsPicture(shot, enabled, origin, face));
  // The caption starts after the 4-pixel gap (a glyph's own side bearing aside) and ends within its width.
  const auto [first, last] =
      CaptionInk(shot, origin.x() + 16, button->palette().color(QPalette::ButtonText).rgb());
  // For a caption 60 wide, the first inked column must lie 20 to 22 pixels right of the picture's
  // left edge and the last one 77 to 79. Together the four checks catch a caption that is shifted,
  // clipped or overlong.
  EXPECT_GE(first, origin.x() + 16 + kGap);
  EXPECT_LE(first, origin.x() + 16 + kGap + 2);
  EXPECT_LT(last, origin.x() + 16 + kGap + button->CaptionWidth());
  EXPECT_GE(last, origin.x() + 16 + kGap + button->CaptionWidth() - 3);
  button->setEnabled(false);
  // The button is grabbed again after being disabled. The face colour is still the one read while
  // it was enabled, so the background must not change with the state.
  EXPECT_TRUE(ShowsPicture(button->grab().toImage(), disabled, PictureOrigin(*button), face));
}

INSTANTIATE_TEST_SUITE_P(Buttons, PictureButtonTest,
                         testing::Values(PictureRow{"BitBtn1", false}, PictureRow{"BitBtn2", true}),
                         [](const testing::TestParamInfo<PictureRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
