// The window's message box, shown for real through the program's one presenter and closed by a key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>

#include "UiTestSupport.h"
#include "classlib/Dialogs.h"
#include "classlib/gui/MessageBoxes.h"
#include "texts/SystemTexts.h"

namespace {

// A statement as a failing run quotes it: far wider than half of any screen.
std::string LongStatement() {
  std::string text(texts::kStatementFailed);
  text += "insert into N_POPR (KOD_UNIV, NAIM, ZNACH) values ";
  for (int i = 0; i < 30; ++i)
    text += "('U-" + std::to_string(i) + "', 'global correction', " + std::to_string(i) + "), ";
  return text;
}

// What the box looked like while it was open.
struct Seen {
  bool shown = false;
  QString caption;
  QString text;
  QRect textRect;    // in the box
  QRect buttonRect;  // in the box
  QString buttonText;
  QRect frame;    // on the screen
  int width = 0;  // of the inside
  QRect screen;
  bool fixedSize = false;
  bool modal = false;
  int labelsWithPicture = -1;
  std::shared_ptr<bool> okPressed = std::make_shared<bool>(false);
};

Seen Inspect(QWidget& box) {
  Seen seen;
  seen.shown = true;
  seen.caption = box.windowTitle();
  if (auto* label = box.findChild<QLabel*>(boxes::kMessageTextName)) {
    seen.text = label->text();
    seen.textRect = QRect(label->mapTo(&box, QPoint(0, 0)), label->size());
  }
  const auto buttons = box.findChildren<QPushButton*>();
  if (buttons.size() == 1) {
    seen.buttonText = buttons.front()->text();
    seen.buttonRect = QRect(buttons.front()->mapTo(&box, QPoint(0, 0)), buttons.front()->size());
    QObject::connect(buttons.front(), &QPushButton::clicked, [pressed = seen.okPressed] { *pressed = true; });
  }
  seen.frame = box.frameGeometry();
  seen.width = box.width();
  seen.screen = box.screen()->geometry();
  seen.fixedSize = box.minimumSize() == box.maximumSize();
  seen.modal = box.isModal() && QApplication::activeModalWidget() == &box;
  seen.labelsWithPicture = 0;
  for (const QLabel* label : box.findChildren<QLabel*>())
    if (!label->pixmap().isNull()) ++seen.labelsWithPicture;
  return seen;
}

struct BoxCase {
  const char* name;
  std::string text;
  Qt::Key key;  // the key that closes it
  bool wraps;
};

void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }

class MessageBoxTest : public testing::TestWithParam<BoxCase> {
 protected:
  void SetUp() override {
    previous_ = SetBoxPresenter(nullptr);
    boxes::InstallQtPresenter();
  }
  void TearDown() override { SetBoxPresenter(previous_); }

 private:
  BoxPresenter previous_;
};

TEST_P(MessageBoxTest, WrapsWithinHalfTheScreenStaysCentredAndClosesByKey) {
  const BoxCase& row = GetParam();
  Seen seen;
  ui_test::WhenModal([&](QWidget& box) {
    seen = Inspect(box);
    QTest::keyClick(&box, row.key);
  });
  ShowMessageBox(row.text);  // returns only once the box is closed
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(*seen.okPressed) << "the key pressed OK";

  EXPECT_EQ(seen.caption, win1251::ToDisplay(ApplicationTitle()));
  EXPECT_EQ(seen.text, win1251::ToDisplay(row.text));
  EXPECT_EQ(seen.labelsWithPicture, 0) << "no icon";
  EXPECT_TRUE(seen.fixedSize);
  EXPECT_TRUE(seen.modal);

  const QFontMetrics metrics(QApplication::font("QMessageBox"));
  EXPECT_LE(seen.textRect.width(), seen.screen.width() / 2);
  if (row.wraps) {
    EXPECT_GT(seen.textRect.height(), 2 * metrics.height());
    EXPECT_GT(seen.textRect.width(), seen.screen.width() / 2 - metrics.averageCharWidth() * 20)
        << "lines fill the width they may take";
  } else {
    EXPECT_EQ(seen.textRect.height(), metrics.height());
    EXPECT_NEAR(seen.textRect.width(), metrics.horizontalAdvance(seen.text), 1);
  }

  EXPECT_EQ(seen.buttonText, "OK");
  EXPECT_GE(seen.buttonRect.top(), seen.textRect.bottom());
  EXPECT_NEAR(seen.buttonRect.center().x(), seen.width / 2, 1) << "OK centred below the text";
  EXPECT_NEAR(seen.frame.center().x(), seen.screen.center().x(), 1);
  EXPECT_NEAR(seen.frame.center().y(), seen.screen.center().y(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxTest,
    testing::Values(BoxCase{"ShortByEnter", std::string(texts::kConnectFailed), Qt::Key_Return, false},
                    BoxCase{"ShortByEscape", std::string(texts::kConnectFailed), Qt::Key_Escape, false},
                    BoxCase{"LongStatementByEnter", LongStatement(), Qt::Key_Enter, true},
                    // One word longer than the width is broken rather than let out of the box.
                    BoxCase{"UnbrokenWordByEscape", std::string(400, 'W'), Qt::Key_Escape, true}),
    [](const testing::TestParamInfo<BoxCase>& row) { return std::string(row.param.name); });

// A statement of a megabyte: the box keeps the whole text, in a part that scrolls to its last line, and
// neither the box nor its OK passes the screen.
TEST(MessageBoxOfAMegabyte, ScrollsWithinTheScreenAndKeepsTheWholeText) {
  const BoxPresenter previous = SetBoxPresenter(nullptr);
  boxes::InstallQtPresenter();
  std::string text(texts::kStatementFailed);
  while (text.size() < 1'000'000) text += "'U-" + std::to_string(text.size()) + "', ";
  text += "\r\n";
  Seen seen;
  int scrollRange = -1, viewHeight = -1;
  ui_test::WhenModal([&](QWidget& box) {
    seen = Inspect(box);
    for (const QScrollBar* bar : box.findChildren<QScrollBar*>())
      if (bar->orientation() == Qt::Vertical && bar->isVisible()) {
        scrollRange = bar->maximum() - bar->minimum();
        viewHeight = bar->pageStep();
      }
    QTest::keyClick(&box, Qt::Key_Return);
  });
  ShowMessageBox(text);
  SetBoxPresenter(previous);
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(*seen.okPressed);
  EXPECT_EQ(seen.text, win1251::ToDisplay(text));
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(seen.frame));
  EXPECT_TRUE(QRect(QPoint(0, 0), seen.frame.size()).contains(seen.buttonRect));
  // The text is far taller than the screen; scrolled to the end, its last line is in view.
  EXPECT_GT(seen.textRect.height(), 10 * available.height());
  ASSERT_GT(viewHeight, 0) << "no scroll bar";
  EXPECT_EQ(scrollRange + viewHeight, seen.textRect.height());
}

}  // namespace
