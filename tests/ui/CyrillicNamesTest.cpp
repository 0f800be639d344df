// Database names outside ASCII, chosen in the real open dialog of the window: the path field, the
// parameter set and the log hold them as Windows-1251 text, and the connection reaches the file whose
// name the file system spells in UTF-8.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <ostream>

#include "EmbeddedDatabase.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "UiTestSupport.h"
#include "WindowFixture.h"
#include "classlib/gui/Views.h"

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
  bool opens;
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
  if (!c.opens) MakeDatabase(text);  // ASCII: "??.gdb"
  WriteBytes("script.txt", "insert into T (ID) values (1)\r\n");
  ShowActive();

  const bool connected = Open(*form, file);
  EXPECT_EQ(form->path.Text(), text);
  EXPECT_EQ(form->Database.Params.Values("Database"), text);
  views::PaintPending();
  EXPECT_EQ(View<QLineEdit>("path")->text(),
            c.opens ? QString::fromStdString(file) : QString::fromStdString(text));
  const TStringList& log = form->ActivityLog();
  ASSERT_GT(log.Count(), 0);
  EXPECT_EQ(log[log.Count() - 1], (c.opens ? kConnected : kConnectFailed) + text);
  EXPECT_EQ(connected, c.opens);
  EXPECT_EQ(boxes.Texts(), c.opens ? std::vector<AnsiString>{} : std::vector<AnsiString>{kConnectFailedBox});

  // The run's first line connects with the same name again.
  Click(form->Button1);
  EXPECT_EQ(CountT(file), c.opens ? 1 : 0);
  if (!c.opens) {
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

INSTANTIATE_TEST_SUITE_P(Names, CyrillicNames,
                         testing::Values(
                             // "Базы данных/учёт.gdb"
                             NameCase{"CyrillicFolder", "Базы данных", "учёт.gdb",
                                      "\xC1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5/\xF3\xF7\xB8\xF2.gdb", true},
                             // "Ёлка и ёж.gdb"
                             NameCase{"NameWithYo", "", "Ёлка и ёж.gdb", "\xA8\xEB\xEA\xE0 \xE8 \xB8\xE6.gdb",
                                      true},
                             // "数据.gdb": Windows-1251 has neither character.
                             NameCase{"OutsideWindows1251", "", "数据.gdb", "??.gdb", false}),
                         [](const auto& row) { return std::string(row.param.name); });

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

}  // namespace
