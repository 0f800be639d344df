// The open-file dialog driven as an operator would: typing into Qt's real file dialog and pressing keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <filesystem>
#include <ostream>

#include "UiTestSupport.h"
#include "WorkDir.h"
#include "classlib/gui/OpenDialog.h"
#include "texts/SystemTexts.h"

namespace {

using testing_support::WorkDir;
using testing_support::WriteBytes;

// What the operator sees in the dialog when it opens.
struct Offered {
  QString folder;
  QString name;
  QStringList fileTypes;
  int checkBoxes = -1;
  bool resizable = false;
};

Offered Look(QWidget& modal) {
  Offered offered;
  auto* dialog = qobject_cast<QFileDialog*>(&modal);
  if (!dialog) {
    ADD_FAILURE() << "the modal window is no file dialog";
    return offered;
  }
  offered.folder = dialog->directory().absolutePath();
  if (QLineEdit* edit = ui_test::FileNameEdit(*dialog)) offered.name = edit->text();
  if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
    for (int i = 0; i < types->count(); ++i) offered.fileTypes << types->itemText(i);
  offered.checkBoxes = int(dialog->findChildren<QCheckBox*>().size());
  offered.resizable = dialog->isSizeGripEnabled() && dialog->minimumSize() != dialog->maximumSize();
  return offered;
}

void Cancel(QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

class OpenDialogTest : public testing::Test {
 protected:
  OpenDialogTest() {
    dialog.Filter = texts::kOpenDialogFilter;
    dialog.InitialDir = texts::kOpenDialogInitialDir;
    dialog.FileName = texts::kOpenDialogFileName;
  }
  std::string Cwd() const { return std::filesystem::current_path().string(); }

  WorkDir work;
  TOpenDialog dialog;
};

TEST_F(OpenDialogTest, FirstOpeningOffersDesignedNameInWorkingFolderAndCancelKeepsIt) {
  Offered offered;
  ui_test::WhenModal([&](QWidget& modal) {
    offered = Look(modal);
    Cancel(modal);
  });
  EXPECT_FALSE(dialog.Execute());

  // The designed folder "C:\IBBases" is not on this machine: the working folder stands in.
  EXPECT_EQ(offered.folder, QDir(QString::fromStdString(work.path())).absolutePath());
  EXPECT_EQ(offered.name, "QUENTAB7_ZURA2009DUDEVAZIZ09.GDB");
  EXPECT_EQ(offered.fileTypes, QStringList{QString::fromUtf8("Файлы баз данных")});
  EXPECT_EQ(offered.checkBoxes, 0);
  EXPECT_TRUE(offered.resizable);
  EXPECT_EQ(dialog.FileName, std::string(texts::kOpenDialogFileName));
  EXPECT_EQ(Cwd(), work.path());
}

TEST_F(OpenDialogTest, ListsOnlyDatabaseFilesInAnyLetterCase) {
  for (const char* name : {"X.GDB", "lower.gdb", "Mixed.Gdb", "notes.txt", "x.gdb.bak", "gdb"})
    WriteBytes(name, "");
  QStringList listed;
  ui_test::WhenModal([&](QWidget& modal) {
    auto* view = modal.findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    // The folder is read in the background.
    auto names = [&] {
      QStringList found;
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        found << model->index(row, 0, view->rootIndex()).data().toString();
      found.sort();
      return found;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return names().size() >= 3; }, 5000));
    listed = names();
    Cancel(modal);
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(listed, (QStringList{"Mixed.Gdb", "X.GDB", "lower.gdb"}));
}

TEST_F(OpenDialogTest, KeepsChoiceElsewhereAndOffersItInItsFolderNextTime) {
  // A folder name with Cyrillic and a blank: the path's bytes are the file system's.
  const std::string elsewhere = work.path() + "/другая папка";
  std::filesystem::create_directory(elsewhere);
  WriteBytes(elsewhere + "/base.gdb", "");

  ui_test::WhenModal(
      [&](QWidget& modal) { ui_test::ChooseFile(modal, QString::fromStdString(elsewhere + "/base.gdb")); });
  ASSERT_TRUE(dialog.Execute());
  // The program's text is Windows-1251: "другая папка" in that code page.
  const std::string elsewhereText = work.path() + "/\xE4\xF0\xF3\xE3\xE0\xFF \xEF\xE0\xEF\xEA\xE0";
  EXPECT_EQ(dialog.FileName, elsewhereText + "/base.gdb");
  EXPECT_EQ(Cwd(), work.path());

  // Offered again in its folder; a typed name of a file that does not exist is accepted as it is.
  Offered second;
  ui_test::WhenModal([&](QWidget& modal) {
    second = Look(modal);
    ui_test::ChooseFile(modal, "missing.gdb");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(second.folder, QString::fromStdString(elsewhere));
  EXPECT_EQ(second.name, "base.gdb");
  EXPECT_EQ(dialog.FileName, elsewhereText + "/missing.gdb");
  EXPECT_EQ(Cwd(), work.path());

  // Cancelling now keeps the last choice.
  ui_test::WhenModal(Cancel);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, elsewhereText + "/missing.gdb");
}

struct TypedName {
  const char* typed;           // UTF-8, as typed into the dialog
  bool serverForm;             // taken as typed; otherwise a file in the dialog's folder
  const char* text = nullptr;  // the Windows-1251 text it becomes, where it is not ASCII
};

void PrintTo(const TypedName& row, std::ostream* out) { *out << row.typed; }

class TypedNameTest : public OpenDialogTest, public testing::WithParamInterface<TypedName> {};

TEST_P(TypedNameTest, ServerFormIsTakenAsTypedAndOtherNamesAsFilesHere) {
  const TypedName& row = GetParam();
  ui_test::WhenModal([&](QWidget& modal) { ui_test::ChooseFile(modal, QString::fromUtf8(row.typed)); });
  ASSERT_TRUE(dialog.Execute());
  const std::string text = row.text ? row.text : row.typed;
  EXPECT_EQ(dialog.FileName, row.serverForm ? text : work.path() + "/" + text);
  EXPECT_EQ(Cwd(), work.path());
  if (!row.serverForm) return;
  // The next opening offers the server name whole again.
  Offered again;
  ui_test::WhenModal([&](QWidget& modal) {
    again = Look(modal);
    Cancel(modal);
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(again.name, QString::fromUtf8(row.typed));
  EXPECT_EQ(dialog.FileName, text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedNameTest,
    testing::Values(
        // host:anything and host/port:anything, taken whole whatever follows the colon
        TypedName{"dbhost:/srv/firebird/base.gdb", true},
        TypedName{"dbhost/3051:/srv/firebird/base.gdb", true},
        TypedName{"fb.example.org:/var/lib/firebird/x.fdb", true},
        TypedName{"192.168.1.5:/data/base.gdb", true}, TypedName{"[::1]:/data/base.gdb", true},
        TypedName{"[2001:db8::7]/3050:/data/база.gdb", true, "[2001:db8::7]/3050:/data/\xE1\xE0\xE7\xE0.gdb"},
        TypedName{"127.0.0.1/30621:C:\\IBBases\\QUENTAB7.GDB", true},
        TypedName{"fbserver:D:/Bases/QUENTAB7.GDB", true},
        TypedName{"fbserver/3050:\\\\filer\\bases\\QUENTAB7.GDB", true},
        TypedName{"127.0.0.1/30623:corrections", true}, TypedName{"localhost:corrections", true},
        TypedName{"[::1]/30623:corrections", true}, TypedName{"fbserver/gds_db:bases/popr.gdb", true},
        TypedName{"name:with-colon.gdb", true},
        // the URL forms, the path after the host keeping its own leading slash
        TypedName{"inet://127.0.0.1:3050//srv/db.gdb", true}, TypedName{"inet4://fbserver/corrections", true},
        TypedName{"inet6://[::1]:3050//srv/db.gdb", true}, TypedName{"xnet://corrections", true},
        TypedName{"wnet://fbserver/corrections", true},
        // files of this machine, in the dialog's folder
        TypedName{"plain.gdb", false}, TypedName{"-bad-host:/x.gdb", false},
        TypedName{"C:\\IBBases\\X.GDB", false}, TypedName{"база:1.gdb", false, "\xE1\xE0\xE7\xE0:1.gdb"},
        TypedName{"trailing:", false}));

}  // namespace
