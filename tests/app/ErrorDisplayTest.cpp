// The application's error display: its text rule, and that a failure escaping a handler is shown there
// while the program goes on.
#include <gtest/gtest.h>

#include "BoxRecorder.h"
#include "classlib/gui/Application.h"

using testing_support::BoxRecorder;

namespace {

struct TextCase {
  const char* message;
  const char* shown;
};

class ErrorDisplayText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorDisplayText, AddsAFullStopOnlyAfterCharactersBeyondIt) {
  EXPECT_EQ(TApplication::ErrorDisplayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ErrorDisplayText,
    ::testing::Values(TextCase{"Cannot open file logscripts.txt", "Cannot open file logscripts.txt."},
                      TextCase{"ends in a digit 7", "ends in a digit 7."}, TextCase{"colon:", "colon:."},
                      TextCase{"question?", "question?."}, TextCase{"slash/", "slash/."},
                      TextCase{"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},  // Cyrillic letters
                      TextCase{"already.", "already."}, TextCase{"bang!", "bang!"}, TextCase{"comma,", "comma,"},
                      TextCase{"dash-", "dash-"}, TextCase{"paren)", "paren)"}, TextCase{"blank ", "blank "},
                      TextCase{"quote\"", "quote\""}, TextCase{"apostrophe'", "apostrophe'"},
                      TextCase{"line break\n", "line break\n"}, TextCase{"", ""}),
    [](const auto& row) { return "case" + std::to_string(row.index); });

TEST(ErrorDisplay, AFailureEscapingAHandlerIsShownAndTheProgramGoesOn) {
  BoxRecorder boxes;
  bool secondRan = false;
  Application->Dispatch([] { throw Exception("Table unknown\nN_POPR"); });
  Application->Dispatch([] { throw 42; });  // not the class library's kind: an empty message
  Application->Dispatch([&] { secondRan = true; });
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Error);
  EXPECT_EQ(boxes.boxes[0].text, "Table unknown\nN_POPR.");
  EXPECT_EQ(boxes.boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes.boxes[1].text, "");
  EXPECT_TRUE(secondRan);
  EXPECT_FALSE(Application->Busy());
}

TEST(ApplicationTitle, IsTheExecutableNameUpToItsFirstDotLowerCasedAfterItsFirstCharacter) {
  EXPECT_EQ(TitleFromExecutable("/usr/local/bin/popravki"), "popravki");
  EXPECT_EQ(TitleFromExecutable("/opt/POPRAVKI.EXE"), "Popravki");
  EXPECT_EQ(TitleFromExecutable("/opt/My.Tool.v2"), "My");
  EXPECT_EQ(TitleFromExecutable("pOPRAVKI"), "popravki");
  EXPECT_EQ(TitleFromExecutable("/a.b/c"), "c");
  EXPECT_EQ(TitleFromExecutable("/x/\xC7\xC0\xCF\xD0\xC0\xC2\xCA\xC0.exe"), "\xC7\xE0\xEF\xF0\xE0\xE2\xEA\xE0");
}

}  // namespace
