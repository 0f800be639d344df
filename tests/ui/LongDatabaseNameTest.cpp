// Database names as long as the open dialog's name box takes (32,767 characters), pasted in, and a
// million characters long as the name the dialog is opened with: each is judged and kept whole.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <string>

#include "UiTestSupport.h"
#include "WorkDir.h"
#include "classlib/gui/OpenDialog.h"

namespace {

using testing_support::WorkDir;

constexpr int kNameBoxLimit = 32767;  // what Qt's line edit takes at most

struct LongNameCase {
  const char* name;
  std::string typed;
  bool server;  // taken as typed; otherwise a file in the dialog's folder
};
void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.name; }

class PastedLongName : public testing::TestWithParam<LongNameCase> {
 protected:
  WorkDir work;
  TOpenDialog dialog;
};

TEST_P(PastedLongName, IsTakenWhole) {
  const LongNameCase& c = GetParam();
  ASSERT_EQ(c.typed.size(), std::size_t(kNameBoxLimit));
  ui_test::WhenModal([&](QWidget& modal) {
    QLineEdit* edit = ui_test::FileNameEdit(modal);
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(c.typed));  // as a paste: typing key by key takes minutes
    ASSERT_EQ(edit->text().size(), kNameBoxLimit);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, c.server ? c.typed : work.path() + "/" + c.typed);
}

// A name of `length` characters: `front` repeated to fill what `back` leaves.
std::string Filled(const std::string& front, const std::string& back, std::size_t length = kNameBoxLimit) {
  std::string out;
  while (out.size() + back.size() < length) out += front;
  out.resize(length - back.size());
  return out + back;
}

// Each ends in a folder and a short file name: the dialog itself refuses a name it would create whose
// last part is longer than the file system allows.
INSTANTIATE_TEST_SUITE_P(
    Names, PastedLongName,
    testing::Values(LongNameCase{"LongHost", Filled("h", "/3050:/srv/x.gdb"), true},
                    LongNameCase{"ManyLabels", Filled("a-b.", "c/gds_db:/srv/x.gdb"), true},
                    LongNameCase{"LongPathOnAServer",
                                 "fbserver:" + Filled("dir/", "x.gdb", kNameBoxLimit - 9), true},
                    LongNameCase{"LongHostEndingInAHyphen", Filled("h", "-/3050:/srv/x.gdb"), false},
                    LongNameCase{"LongLocalPath", Filled("dir/", "x.gdb"), false}),
    [](const auto& row) { return std::string(row.param.name); });

// The last choice is offered again at the next opening; a server name of a million characters (set by
// a program, not typed; its host alone a million characters) is judged there too, offered as far as the name
// box takes it, and kept on cancel.
TEST(PresetLongName, OfAMillionCharactersIsOfferedAndKeptOnCancel) {
  WorkDir work;
  TOpenDialog dialog;
  const std::string name = Filled("h", ":/srv/x.gdb", 1000000);
  dialog.FileName = name;
  QString offered;
  ui_test::WhenModal([&](QWidget& modal) {
    if (QLineEdit* edit = ui_test::FileNameEdit(modal)) offered = edit->text();
    QTest::keyClick(&modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(offered.toStdString(), name.substr(0, kNameBoxLimit)) << "offered whole, not as a file's name";
  EXPECT_EQ(dialog.FileName, name);
}

}  // namespace
