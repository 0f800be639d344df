// The application's error display: its text rule, and that a failure escaping a handler is shown there
// while the program goes on.
#include <gtest/gtest.h>

#include <ostream>

#include "BoxRecorder.h"
#include "classlib/gui/Application.h"

using testing_support::BoxRecorder;

namespace {

// `name` becomes the test's suffix, `shown` is the whole text expected for `message`.
struct TextCase {
  const char* name;
  const char* message;
  const char* shown;
};
// GoogleTest finds this by its name and prints the case's name instead of its pointers.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ErrorDisplayText : public ::testing::TestWithParam<TextCase> {};

// "Beyond" means a character code above that of the full stop, 0x2E. A slash (0x2F) gets a stop
// and a dash (0x2D) none. Bytes from 0x80 up must compare as unsigned: 0xE0 taken as a signed char
// would be negative and get no stop.
TEST_P(ErrorDisplayText, AddsAFullStopOnlyAfterCharactersBeyondIt) {
  EXPECT_EQ(TApplication::ErrorDisplayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorDisplayText,
    ::testing::Values(
        TextCase{"LetterGetsAStop", "Cannot open file logscripts.txt", "Cannot open file logscripts.txt."},
        TextCase{"DigitGetsAStop", "ends in a digit 7", "ends in a digit 7."},
        TextCase{"ColonGetsAStop", "colon:", "colon:."},
        TextCase{"QuestionMarkGetsAStop", "question?", "question?."},
        TextCase{"SlashGetsAStop", "slash/", "slash/."},
        TextCase{"CyrillicLetterGetsAStop", "\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},
        TextCase{"StopStaysAlone", "already.", "already."},
        TextCase{"ExclamationMarkGetsNone", "bang!", "bang!"}, TextCase{"CommaGetsNone", "comma,", "comma,"},
        TextCase{"DashGetsNone", "dash-", "dash-"}, TextCase{"ParenthesisGetsNone", "paren)", "paren)"},
        TextCase{"BlankGetsNone", "blank ", "blank "}, TextCase{"QuoteGetsNone", "quote\"", "quote\""},
        TextCase{"ApostropheGetsNone", "apostrophe'", "apostrophe'"},
        TextCase{"LineBreakGetsNone", "line break\n", "line break\n"}, TextCase{"EmptyStaysEmpty", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Three handlers run in turn: the first two throw and give one box each, the third runs normally
// and adds none.
TEST(ErrorDisplay, AFailureEscapingAHandlerIsShownAndTheProgramGoesOn) {
  BoxRecorder boxes;
  bool secondRan = false;
  Application->Dispatch([] { throw Exception("Table unknown\nN_POPR"); });
  Application->Dispatch([] { throw 42; });  // not the class library's kind: an empty message
  Application->Dispatch([&] { secondRan = true; });
  // An ASSERT, since the lines below index both boxes.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Error);
  // Only the end of the text counts: R gets a stop, the line break inside stays.
  EXPECT_EQ(boxes.boxes[0].text, "Table unknown\nN_POPR.");
  EXPECT_EQ(boxes.boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes.boxes[1].text, "");
  EXPECT_TRUE(secondRan);
  EXPECT_FALSE(Application->Busy());
}

// The folder is removed before the dot is looked for, so "/a.b/c" gives "c". The first character
// keeps its case: "POPRAVKI.EXE" becomes "Popravki", "pOPRAVKI" becomes "popravki".
TEST(ApplicationTitle, IsTheExecutableNameUpToItsFirstDotLowerCasedAfterItsFirstCharacter) {
  EXPECT_EQ(TitleFromExecutable("/usr/local/bin/popravki"), "popravki");
  EXPECT_EQ(TitleFromExecutable("/opt/POPRAVKI.EXE"), "Popravki");
  EXPECT_EQ(TitleFromExecutable("/opt/My.Tool.v2"), "My");
  EXPECT_EQ(TitleFromExecutable("pOPRAVKI"), "popravki");
  EXPECT_EQ(TitleFromExecutable("/a.b/c"), "c");
  // Lower-casing covers single bytes above 0x7F too: 0xC0 becomes 0xE0, while the leading 0xC7
  // stays.
  EXPECT_EQ(TitleFromExecutable("/x/\xC7\xC0\xCF\xD0\xC0\xC2\xCA\xC0.exe"),
            "\xC7\xE0\xEF\xF0\xE0\xE2\xEA\xE0");
}

}  // namespace
