// In every box a path or a command stays on one line, and the lines break only at the blanks of the
// prose: the window's message box, the application's error display (through the program's presenter)
// and the launcher's two boxes, each with a text that has to wrap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>

#include "UiTestSupport.h"
#include "classlib/Dialogs.h"
#include "classlib/gui/MessageBoxes.h"
#include "launcher/Launcher.h"

namespace ui_test {
namespace {

// Folders with blanks, slashes and quotation marks in their names: one that fits in half of any screen,
// and one wider than the 500 pixels a standard box wraps at.
const QString kFolder = QString::fromUtf8("/home/оп/Рабочая папка «А»/Удалённая");
const QString kLongFolder = QString::fromUtf8(
    "/home/оператор/Рабочие папки отдела/Бухгалтерия 2026 года/Поправки «А»/Удалённая папка");
// The engine's message for a database file in `folder`, as the program's text.
AnsiString EngineMessage(const QString& folder) {
  return win1251::FromDisplay(
      QString::fromUtf8(
          "I/O error during \"open\" operation for file \"%1/учёт.gdb\"\n-Error while trying to "
          "open file\n-Нет такого файла или каталога")
          .arg(folder));
}

// What a box showed: its text as laid out, and its text as its label holds it.
struct Shown {
  QStringList lines;
  QString text;
};
Shown Read(const QWidget& box) {
  const auto* label = box.findChild<QLabel*>(boxes::kMessageTextName);
  return {boxes::TextLines(box), label ? label->text() : QString()};
}

struct BoxCase {
  const char* name;
  std::function<Shown()> show;
  QStringList whole;  // each on one line
  QString says;       // part of the text
};
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

// A box the program's presenter shows, read while it is open and closed by Enter.
Shown Presented(void (*show)(const AnsiString&), const AnsiString& text) {
  const BoxPresenter previous = SetBoxPresenter(nullptr);
  boxes::InstallQtPresenter();
  Shown shown;
  WhenModal([&](QWidget& box) {
    shown = Read(box);
    QTest::keyClick(&box, Qt::Key_Return);
  });
  show(text);
  SetBoxPresenter(previous);
  return shown;
}

Shown Built(const std::unique_ptr<QMessageBox>& box) { return Read(*box); }

class BoxLines : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxLines, KeepEachPathAndCommandOnOneLine) {
  const BoxCase& c = GetParam();
  const Shown shown = c.show();
  ASSERT_GT(shown.lines.size(), 2) << "the text wraps: " << shown.lines.join(" | ").toStdString();
  EXPECT_TRUE(shown.text.contains(c.says)) << shown.text.toStdString();
  for (const QString& whole : c.whole) {
    bool oneLine = false;
    for (const QString& line : shown.lines) oneLine |= line.contains(whole);
    EXPECT_TRUE(oneLine) << whole.toStdString() << " is broken: " << shown.lines.join(" | ").toStdString();
  }
  // Lines break at blanks only: put back together with one blank each, they are the text.
  QString text = shown.text;
  text.replace('\n', ' ');
  EXPECT_EQ(shown.lines.join(' ').simplified().toStdString(), text.simplified().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxLines,
    testing::Values(BoxCase{"MessageBox",
                            [] {
                              return Presented(
                                  &ShowMessageBox,
                                  AnsiString("Ошибка выполнения запроса:  select * from N_POPR -- "_w) +
                                      EngineMessage(kFolder));
                            },
                            {"\"" + kFolder + "/учёт.gdb\""},
                            QString::fromUtf8("Нет такого файла или каталога")},
                    // Wider than the box wraps at: the box grows for it.
                    BoxCase{"ErrorDisplay",
                            [] { return Presented(&ShowErrorBox, EngineMessage(kLongFolder)); },
                            {"\"" + kLongFolder + "/учёт.gdb\""},
                            QString::fromUtf8("Нет такого файла или каталога")},
                    BoxCase{"LauncherCannotEnter",
                            [] { return Built(launcher::CannotEnterBox(kLongFolder.toStdString(), ENOENT)); },
                            {kLongFolder},
                            QString::fromUtf8("Не удалось войти в папку %1: её нет. Программа не запущена.")
                                .arg(kLongFolder)},
                    BoxCase{"LauncherLockFolder",
                            [] {
                              return Built(launcher::LockFolderBox(kLongFolder.toStdString(),
                                                                   "operator-of-the-night"));
                            },
                            {kLongFolder, "sudo adduser operator-of-the-night firebird"},
                            QString::fromUtf8("или используйте имя сервера.")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LauncherBox, ForAFolderItCannotEnterHasOneButton) {
  for (const int error : {ENOENT, ENOTDIR, EACCES}) {
    const std::unique_ptr<QMessageBox> box = launcher::CannotEnterBox("/srv/work", error);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QString::fromUtf8("Закрыть"));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Рабочая папка недоступна"));
  }
  EXPECT_TRUE(Read(*launcher::CannotEnterBox("/srv/work", ENOTDIR))
                  .text.contains(QString::fromUtf8(": это не папка.")));
  EXPECT_TRUE(Read(*launcher::CannotEnterBox("/srv/work", EACCES))
                  .text.contains(QString::fromUtf8(": нет прав на вход в неё.")));
}

}  // namespace
}  // namespace ui_test
