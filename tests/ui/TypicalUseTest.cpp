// The whole road of a typical use, through clicks on the real buttons, the real file dialog and the real
// message box, on a real embedded database; then the activity log file's bytes.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include "FirebirdDatabase.h"
#include "FixedToday.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "WindowFixture.h"
#include "classlib/gui/MessageBoxes.h"
#include "classlib/gui/Views.h"
#include "texts/SystemTexts.h"

namespace {

using testing_support::QueryRows;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

using testing_support::S;

std::string Insert(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

class TypicalUse : public testing_support::WindowFixture {
 protected:
  TypicalUse() { NewForm(); }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const auto& row : QueryRows(database, "select ID from T order by ID"))
      ids.push_back(std::stoi(*row[0]));
    return ids;
  }
  std::string database = dir.file("popr.gdb");
  testing_support::FixedToday today{QDate(2026, 3, 5)};
};

TEST_F(TypicalUse, OpenCheckRunFailAndClose) {
  testing_support::CreateDatabase(database, {"create table T (ID integer)"});
  WriteBytes("script1.txt", Insert(1) + "\r\n" + Insert(2) + "\r\n");
  const std::string bad = "insert into T (ID) values ('three')";
  WriteBytes("script.txt",
             Insert(10) + "\r\n" + Insert(11) + "\r\n" + bad + "\r\n" + Insert(13) + "\r\n" + Insert(14));
  ShowActive();

  // "Открыть БД": the path typed into the dialog's name box, Enter.
  ui_test::WhenModal([&](QWidget& dialog) { ui_test::ChooseFile(dialog, QString::fromStdString(database)); });
  MouseClick("BitBtn1");
  ASSERT_TRUE(form->Database.Connected());
  EXPECT_TRUE(boxes.boxes.empty());

  // "-1": the check finds no global correction, so script1.txt runs.
  MouseClick("Button2");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  EXPECT_EQ(View<QLabel>("lblCount")->text(),
            win1251::ToDisplay(S(texts::kCountDone) + "2" + S(texts::kCountOf) + "2" + S(texts::kSucceeded)));
  EXPECT_TRUE(View<QLabel>("lblCount")->isVisible());

  // "-2": line 3 of 5 fails. The real box shows it; Enter closes it; only then is the bar full.
  boxes::InstallQtPresenter();
  QString shown;
  int barWhileShown = -1;
  ui_test::WhenModal([&](QWidget& box) {
    if (auto* label = box.findChild<QLabel*>(boxes::kMessageTextName)) shown = label->text();
    barWhileShown = View<QProgressBar>("ProgressBar")->value();
    QTest::keyClick(&box, Qt::Key_Return);
  });
  MouseClick("Button1");
  EXPECT_EQ(shown.toStdString(), win1251::ToDisplay(S(texts::kStatementFailed) + bad + "\r\n").toStdString());
  EXPECT_EQ(barWhileShown, 2);
  views::PaintPending();
  EXPECT_EQ(View<QProgressBar>("ProgressBar")->value(), 5);
  EXPECT_EQ(View<QProgressBar>("ProgressBar")->maximum(), 5);
  EXPECT_EQ(View<QLabel>("lblCount")->text(),
            win1251::ToDisplay(S(texts::kCountDone) + "2" + S(texts::kCountOf) + "5"));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 10, 11}));

  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadBytes("logscripts.txt"),
            "5 Mar 2026\r\n" +                                 // the C locale's d MMM yyyy
                S(texts::kLogConnected) + database + "\r\n" +  //
                S(texts::kLogLoading) + "script1.txt\r\n" +    //
                S(texts::kLogProcessed) + "2\r\n" +            //
                S(texts::kLogLoading) + "script.txt\r\n" +     //
                S(texts::kStatementFailed) + bad + "\r\n" + "\r\n");
}

}  // namespace
