// The string list's text-file rules, through real files: how bytes become lines and lines bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "TestText.h"
#include "WorkDir.h"
#include "classlib/StringList.h"

using testing_support::WorkDir;
using testing_support::WriteBytes;

namespace {

using testing_support::Lines;

// A file's bytes, the lines they must load as, and the text the list must then give. That text
// differs from the file wherever the breaks were not CR LF or the last line had none.
struct FileCase {
  const char* name;
  std::string file;
  std::vector<std::string> lines;
  std::string saved;
};

// A case shows in test names and failures by its name.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class StringListFile : public ::testing::TestWithParam<FileCase> {};

// The text is checked both as bytes and by loading it again, so a rule that loses a line in one
// direction shows up. WriteBytes writes it out, so SaveToFile plays no part here.
TEST_P(StringListFile, LoadsLinesAndGivesThemBackWithCrLf) {
  const FileCase& c = GetParam();
  WorkDir dir;
  WriteBytes("in.txt", c.file);
  TStringList list;
  list.LoadFromFile("in.txt");
  EXPECT_EQ(Lines(list), c.lines);
  EXPECT_EQ(list.Text(), c.saved);
  WriteBytes("out.txt", list.Text());
  // The text reads back as the same lines.
  TStringList again;
  again.LoadFromFile("out.txt");
  EXPECT_EQ(Lines(again), c.lines);
}

using namespace std::string_literals;

// Only CR LF in that order is one break: in "a\n\rb" the LF and the CR each end a line, which
// leaves an empty line between them. A break ends a line and does not start another, so "\n" is
// one empty line while an empty file has none. The cases with a NUL need the s suffix, since a
// plain literal would be cut at the NUL before the list saw it.
INSTANTIATE_TEST_SUITE_P(
    Rules, StringListFile,
    ::testing::Values(
        FileCase{"CrLf", "a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        FileCase{"LfOnly", "a\nb\n", {"a", "b"}, "a\r\nb\r\n"},
        FileCase{"CrOnly", "a\rb\r", {"a", "b"}, "a\r\nb\r\n"},
        FileCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        FileCase{"CrCrLfIsTwoBreaks", "a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        FileCase{"NoFinalBreak", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        FileCase{"FinalEmptyLine", "a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
        FileCase{"OnlyABreak", "\n", {""}, "\r\n"}, FileCase{"EmptyFile", "", {}, ""},
        FileCase{"NulEndsTheText", "a\r\nb\0c\r\nd"s, {"a", "b"}, "a\r\nb\r\n"},
        FileCase{"NulAtStart", "\0a\r\n"s, {}, ""},
        FileCase{"ByteOrderMarkKept", "\xEF\xBB\xBFx\r\ny", {"\xEF\xBB\xBFx", "y"}, "\xEF\xBB\xBFx\r\ny\r\n"},
        FileCase{"CyrillicBytesUnchanged",
                 "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xFF\x98\x80",
                 {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xFF\x98\x80"},
                 "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xFF\x98\x80\r\n"},
        FileCase{"BlanksBelongToTheLine", "  a \t\r\n \r\n", {"  a \t", " "}, "  a \t\r\n \r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StringListFile, LongFileWithOneKindOfBreakKeepsEveryLine) {
  WorkDir dir;
  std::string file;
  for (int i = 0; i < 20000; ++i) file += "line " + std::to_string(i) + "\n";
  WriteBytes("big.txt", file);
  TStringList list;
  list.LoadFromFile("big.txt");
  // An assertion that stops the test, because the index 19999 below is valid only when all the
  // lines were loaded.
  ASSERT_EQ(list.Count(), 20000);
  EXPECT_EQ(list[0], "line 0");
  EXPECT_EQ(list[19999], "line 19999");
}

TEST(StringListEdit, PutAndDeleteKeepTheOtherLines) {
  TStringList list;
  for (const char* s : {"one", "two", "three"}) list.Add(s);
  list.Put(1, "second line");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "second line", "three"}));
  list.Delete(0);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"second line", "three"}));
  // After the deletion index 1 is the former "three". An emptied line stays a line and keeps its
  // own break, hence the two breaks at the end of the text.
  list.Put(1, "");
  EXPECT_EQ(list.Text(), "second line\r\n\r\n");
}

}  // namespace
