// The open-database command through a click on "Открыть БД" and the real file dialog.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <ostream>

#include "UiTestSupport.h"
#include "WindowFixture.h"
#include "classlib/gui/Views.h"
#include "texts/SystemTexts.h"

namespace {

// The window's state the command may change.
struct WindowState {
  AnsiString path;
  int position;
  AnsiString count;
  bool countVisible;
  AnsiString log;
  bool connected;
  // The defaulted comparison covers every field, so a field added here is checked by the cancel
  // test as soon as State() fills it.
  bool operator==(const WindowState&) const = default;
};

class OpenDatabaseCommandTest : public testing_support::WindowFixture {
 protected:
  OpenDatabaseCommandTest() { NewForm(); }
  WindowState State() const {
    // The values are matched to the fields by position, so this order must follow the declaration
    // of WindowState.
    return {form->path.Text(),        form->ProgressBar.Position(), form->lblCount.Caption(),
            form->lblCount.Visible(), form->ActivityLog().Text(),   form->Database.Connected()};
  }
  // As a finished run leaves it.
  void FillProgress() {
    // These values differ from those of a fresh window, so a reset done by mistake, or one left
    // out, becomes visible.
    form->path.SetText("/srv/old/base.gdb");
    form->ProgressBar.SetPosition(100);
    form->lblCount.SetCaption(AnsiString("обработано 5 из 5 - Успешно! "_w));
    form->lblCount.SetVisible(true);
  }
  void ClickOpen() { MouseClick("BitBtn1"); }
  std::string Cwd() const { return std::filesystem::current_path().string(); }
};

TEST_F(OpenDatabaseCommandTest, CancellingTheDialogChangesNothing) {
  FillProgress();
  ShowActive();
  // The snapshot is taken after the window is shown, so that only the command itself can cause a
  // difference.
  const WindowState before = State();
  // The handler is set up before the click because the dialog runs inside ClickOpen(), which
  // returns only after the dialog has closed.
  ui_test::WhenModal([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
  ClickOpen();
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Cwd(), dir.path());
}

TEST_F(OpenDatabaseCommandTest, ChoosingAFileElsewhereShowsItResetsProgressAndConnectsToIt) {
  FillProgress();
  ShowActive();
  const std::string elsewhere = dir.path() + "/базы";
  std::filesystem::create_directory(elsewhere);
  const std::string chosen = elsewhere + "/нет такой.gdb";  // no such file: the connection fails

  ui_test::WhenModal([&](QWidget& dialog) { ui_test::ChooseFile(dialog, QString::fromStdString(chosen)); });
  ClickOpen();

  // The program's text is Windows-1251: "базы/нет такой.gdb" in that code page.
  const std::string text = dir.path() + "/\xE1\xE0\xE7\xFB/\xED\xE5\xF2 \xF2\xE0\xEA\xEE\xE9.gdb";
  // The component holds the path as Windows-1251 bytes, while the widget below shows the same path
  // as Unicode. Comparing both checks the conversion in each direction.
  EXPECT_EQ(form->path.Text(), text);
  views::PaintPending();
  EXPECT_EQ(View<QLineEdit>("path")->text(), QString::fromStdString(chosen));
  EXPECT_EQ(form->ProgressBar.Position(), 0);
  EXPECT_EQ(form->lblCount.Caption(), "");
  // The counter is emptied but not hidden.
  EXPECT_TRUE(form->lblCount.Visible());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, texts::kConnectFailed);
  const TStringList& log = form->ActivityLog();
  // The log must hold a line before its last one is read, or the index would be -1.
  ASSERT_GT(log.Count(), 0);
  EXPECT_EQ(log[log.Count() - 1], std::string(texts::kLogConnectFailed) + text);
  EXPECT_FALSE(form->Database.Connected());
  EXPECT_EQ(Cwd(), dir.path()) << "script and log names still resolve against the start folder";

  // The next opening offers that file in its folder.
  QString folder, name;
  ui_test::WhenModal([&](QWidget& dialog) {
    folder = qobject_cast<QFileDialog*>(&dialog)->directory().absolutePath();
    name = ui_test::FileNameEdit(dialog)->text();
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  ClickOpen();
  EXPECT_EQ(folder, QString::fromStdString(elsewhere));
  EXPECT_EQ(name, QString::fromUtf8("нет такой.gdb"));
  // Leaving the second dialog with Escape keeps the path chosen in the first.
  EXPECT_EQ(form->path.Text(), text);
}

}  // namespace
