// Database names outside ASCII, chosen in the real open dialog of the window: the path field, the
// parameter set and the log hold them as Windows-1251 text, with '?' for what it lacks, and the
// connection reaches the file whose name the file system spells in UTF-8.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "EmbeddedDatabase.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "UiTestSupport.h"
#include "WindowFixture.h"
#include "classlib/Journal.h"
#include "classlib/gui/Views.h"
#include "db/ConnectDatabase.h"
#include "db/DatabaseError.h"

namespace {

using testing_support::WriteBytes;

// Windows-1251 bytes of the log texts.
const std::string kConnected =
    "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: ";  // "Работаем с базой: "
const std::string kConnectFailed =  // "Ошибка соединения с базой: "
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xE1\xE0\xE7\xEE\xE9: ";
const std::string kConnectFailedBox = "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF!";

struct NameCase {
  const char* name;
  const char* folder;  // under the test's folder, UTF-8 as the file system spells it; "" for none
  const char* file;    // UTF-8
  const char* text;    // folder and file as the program's Windows-1251 text
  const char* shown;   // what the path field shows of the text, UTF-8
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class CyrillicNames : public testing_support::WindowFixture, public testing::WithParamInterface<NameCase> {
 protected:
  CyrillicNames() { NewForm(); }
};

TEST_P(CyrillicNames, AreWindows1251TextAndReachTheirFile) {
  const NameCase& c = GetParam();
  const std::string folder = *c.folder ? dir.file(c.folder) : dir.path();
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/" + c.file;
  MakeDatabase(file);
  // Where a name had to lose characters, a file of the name it became is there too: it must not open.
  const std::string text = dir.path() + "/" + c.text;
  const bool decoy = std::string_view(c.text).find('?') != std::string_view::npos && text != file;
  if (decoy) {
    std::filesystem::create_directories(std::filesystem::path(text).parent_path());
    MakeDatabase(text);  // ASCII: "??.gdb", "Jos?/b.gdb"
  }
  WriteBytes("script.txt", "insert into T (ID) values (1)\r\n");
  ShowActive();

  EXPECT_TRUE(Open(*form, file)) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  EXPECT_EQ(form->path.Text(), text);
  EXPECT_EQ(form->Database.Params.Values("Database"), text);
  EXPECT_EQ(form->Database.Params.Count(), 13);
  views::PaintPending();
  EXPECT_EQ(View<QLineEdit>("path")->text(), QString::fromStdString(dir.path() + "/" + c.shown));
  const TStringList& log = form->ActivityLog();
  ASSERT_GT(log.Count(), 0);
  EXPECT_EQ(log[log.Count() - 1], kConnected + text);
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{});

  // The run's first line runs on the chosen file.
  Click(form->Button1);
  EXPECT_EQ(CountT(file), 1);
  if (decoy) {
    EXPECT_EQ(CountT(text), 0);
  }

  // The next opening offers the file chosen, in its folder, by its real name.
  QString offeredFolder, offeredName;
  ui_test::WhenModal([&](QWidget& dialog) {
    offeredFolder = qobject_cast<QFileDialog*>(&dialog)->directory().absolutePath();
    offeredName = ui_test::FileNameEdit(dialog)->text();
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  MouseClick("BitBtn1");
  EXPECT_EQ(offeredFolder, QString::fromStdString(folder));
  EXPECT_EQ(offeredName, QString::fromUtf8(c.file));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CyrillicNames,
    testing::Values(
        // "Базы данных/учёт.gdb"
        NameCase{"CyrillicFolder", "Базы данных", "учёт.gdb",
                 "\xC1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5/\xF3\xF7\xB8\xF2.gdb", "Базы данных/учёт.gdb"},
        // "Ёлка и ёж.gdb"
        NameCase{"NameWithYo", "", "Ёлка и ёж.gdb", "\xA8\xEB\xEA\xE0 \xE8 \xB8\xE6.gdb", "Ёлка и ёж.gdb"},
        // Windows-1251 has neither character, nor "é": the texts hold "?" for them.
        NameCase{"OutsideWindows1251", "", "数据.gdb", "??.gdb", "??.gdb"},
        NameCase{"FolderOutsideWindows1251", "José", "b.gdb", "Jos?/b.gdb", "Jos?/b.gdb"},
        // A "?" that is the file's own.
        NameCase{"QuestionMarkInName", "", "what?.gdb", "what?.gdb", "what?.gdb"}),
    [](const auto& row) { return std::string(row.param.name); });

class ChosenFile : public testing_support::WindowFixture {
 protected:
  ChosenFile() { NewForm(); }
};

// A file chosen before it is there fails to connect; the run's first line connects again, and with the
// chosen name, not with the text's decoy.
TEST_F(ChosenFile, NotThereYetOpensAtTheRunsConnectByItsOwnName) {
  const std::string file = dir.file("数据.gdb");
  const std::string text = dir.file("??.gdb");
  MakeDatabase(text);
  WriteBytes("script.txt", "insert into T (ID) values (1)\r\n");
  ShowActive();

  EXPECT_FALSE(Open(*form, file));
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{kConnectFailedBox});
  EXPECT_EQ(LogLines(*form).back(), kConnectFailed + text);
  MakeDatabase(file);
  Click(form->Button1);
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{kConnectFailedBox});
  EXPECT_EQ(CountT(file), 1);
  EXPECT_EQ(CountT(text), 0);
}

// The connection routine given the dialog's choice beside the path: a file whose name the Windows-1251
// text holds with '?' in place of what the code page lacks, and beside it a decoy named by that text.
class ChosenName : public testing_support::EmbeddedDatabase {
 protected:
  void SetUp() override {
    EmbeddedDatabase::SetUp();
    real = dir.file("数据.gdb");
    text = dir.file("??.gdb");
    testing_support::CreateDatabase(real, {"create table T (ID integer)"});
    testing_support::CreateDatabase(text, {"create table T (ID integer)"});
  }
  std::string Count(const std::string& file) const {
    return testing_support::QueryValue(file, "select count(*) from T");
  }
  void Insert() { Exec("insert into T (ID) values (1)"); }

  TJournal Log{dir.file("logscripts.txt")};
  std::string real, text;
};

TEST_F(ChosenName, EveryConnectOpensItWhileTheDatabaseValueIsItsText) {
  ASSERT_TRUE(ConnectDatabase(Database, text, Log, {text, real}));
  EXPECT_EQ(Database.Params.Values("Database"), text);
  EXPECT_EQ(Database.Params.Count(), 13);
  EXPECT_EQ(Log.Entries()[Log.Entries().Count() - 1], kConnected + text);
  Insert();
  // A connect of a statement, after the connection was closed.
  Database.Close();
  Insert();
  EXPECT_EQ(Count(real), "2");
  EXPECT_EQ(Count(text), "0");
}

TEST_F(ChosenName, QuestionMarkNameNotFromTheDialogIsRefused) {
  // Without a choice, and with a choice whose text is another.
  EXPECT_FALSE(ConnectDatabase(Database, text, Log));
  EXPECT_FALSE(ConnectDatabase(Database, text, Log, {dir.file("?.gdb"), real}));
  // The value changed after a choice: the choice no longer counts.
  ASSERT_TRUE(ConnectDatabase(Database, text, Log, {text, real}));
  Database.Close();
  Database.Params.SetValue("Database", text + " ");
  EXPECT_THROW(Insert(), EDatabaseError);
  EXPECT_FALSE(Database.Connected());
  EXPECT_EQ(Count(real), "0");
  EXPECT_EQ(Count(text), "0");
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

// A server's database in a Cyrillic folder, named in a server form: the server gets the name in UTF-8.
class CyrillicServerPath : public testing_support::WindowFixture {
 protected:
  CyrillicServerPath() { NewForm(); }
  testing_support::DefaultLogin login;  // the window logs in as SYSDBA with the default password
  testing_support::PrivateServer firebird;
};

TEST_F(CyrillicServerPath, OpensAndTheLogHoldsWindows1251Text) {
  std::filesystem::create_directory(dir.file("Учёт"));
  const std::string file = dir.file("Учёт/б.gdb");
  MakeDatabase(file);
  WriteBytes("script.txt", "insert into T (ID) values (7)\r\n");
  ShowActive();
  const std::string typed = "127.0.0.1/" + std::to_string(firebird.port()) + ":" + file;
  ASSERT_TRUE(Open(*form, typed)) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  // "Учёт/б.gdb"
  const std::string text =
      "127.0.0.1/" + std::to_string(firebird.port()) + ":" + dir.path() + "/\xD3\xF7\xB8\xF2/\xE1.gdb";
  EXPECT_EQ(form->path.Text(), text);
  const TStringList& log = form->ActivityLog();
  ASSERT_GT(log.Count(), 0);
  EXPECT_EQ(log[log.Count() - 1], kConnected + text);
  Click(form->Button1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(testing_support::QueryValue(firebird.Address(file), "select count(*) from T",
                                        {.password = firebird.password()}),
            "1");
}

// The same for a name Windows-1251 cannot hold: the text has '?' for it, the server gets the chosen name.
TEST_F(CyrillicServerPath, NameOutsideWindows1251OpensTheChosenFile) {
  std::filesystem::create_directory(dir.file("José"));
  const std::string file = dir.file("José/数据.gdb");
  MakeDatabase(file);
  WriteBytes("script.txt", "insert into T (ID) values (7)\r\n");
  ShowActive();
  const std::string server = "127.0.0.1/" + std::to_string(firebird.port()) + ":";
  ASSERT_TRUE(Open(*form, server + file)) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  const std::string text = server + dir.path() + "/Jos?/??.gdb";
  EXPECT_EQ(form->path.Text(), text);
  EXPECT_EQ(form->Database.Params.Values("Database"), text);
  EXPECT_EQ(LogLines(*form).back(), kConnected + text);
  Click(form->Button1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(testing_support::QueryValue(firebird.Address(file), "select count(*) from T",
                                        {.password = firebird.password()}),
            "1");
}

}  // namespace
