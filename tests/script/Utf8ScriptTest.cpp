// A script saved as UTF-8 with Russian text is refused before any of its lines runs, as a failing
// statement is; Windows-1251 scripts, whatever letters they hold, run as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "CapturedOutput.h"
#include "ScriptFixture.h"
#include "script/Utf8Lines.h"

namespace script_test {
namespace {

using testing_support::CapturedOutput;
using testing_support::CrLfText;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

struct LineCase {
  const char* name;
  std::string bytes;
  bool refused;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class RussianUtf8 : public testing::TestWithParam<LineCase> {};

TEST_P(RussianUtf8, IsRefusedExactlyWhenWellFormedWithARussianLetter) {
  EXPECT_EQ(IsRussianUtf8(GetParam().bytes), GetParam().refused);
}

// Every line below is spelled in bytes: \xD0.. and \xD1.. pairs are UTF-8, the rest Windows-1251.
INSTANTIATE_TEST_SUITE_P(
    Lines, RussianUtf8,
    testing::Values(
        // UTF-8 Russian: "Поправка", "Ё", "ё", and the first and last letters of each byte pair
        LineCase{"Utf8Word",
                 "update T set S = '\xD0\x9F\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0'", true},
        LineCase{"Utf8CapitalYo", "'\xD0\x81'", true}, LineCase{"Utf8SmallYo", "'\xD1\x91'", true},
        LineCase{"Utf8CapitalA", "\xD0\x90", true}, LineCase{"Utf8SmallPe", "\xD0\xBF", true},
        LineCase{"Utf8SmallEr", "\xD1\x80", true}, LineCase{"Utf8SmallYa", "\xD1\x8F", true},
        LineCase{"BomBeforeUtf8Word", "\xEF\xBB\xBF\xD0\x94\xD0\xB0", true},
        // UTF-8 Cyrillic that is not Russian, and UTF-8 without Cyrillic
        LineCase{"Utf8CapitalIeGrave", "\xD0\x80", false}, LineCase{"Utf8SmallIeGrave", "\xD1\x90", false},
        LineCase{"Utf8Ukrainian", "\xD1\x96\xD1\x97", false},
        LineCase{"Utf8QuotesAndNumero", "'\xC2\xAB\xE2\x84\x96\xC2\xBB'", false},
        LineCase{"BomBeforeLatin", "\xEF\xBB\xBFinsert into T (ID) values (1)", false},
        LineCase{"LatinOnly", "insert into T (ID) values (1)", false}, LineCase{"Empty", "", false},
        // Windows-1251: "Поправка", short words "Да", "Я", "ёж", "«№»", and "Сё" (D1 B8), which is
        // well-formed UTF-8 but reads as U+0478
        LineCase{"Win1251Word", "update T set S = '\xCF\xEE\xEF\xF0\xE0\xE2\xEA\xE0'", false},
        LineCase{"Win1251Da", "'\xC4\xE0'", false}, LineCase{"Win1251Ya", "'\xDF'", false},
        LineCase{"Win1251YoZhe", "'\xB8\xE6'", false},
        LineCase{"Win1251QuotesAndNumero", "'\xAB\xB9\xBB'", false},
        LineCase{"Win1251Sjo", "'\xD1\xB8'", false},
        // A UTF-8 letter in a line that is not UTF-8 as a whole
        LineCase{"Utf8WordBesideWin1251", "'\xD0\x94\xD0\xB0' '\xC4\xE0'", false},
        LineCase{"Utf8WordThenCutSequence", "'\xD0\x94\xD0\xB0' \xD0", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Windows-1251 bytes of the runner's texts, as the box and the log carry them.
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // "Загружаем файл: "
const std::string kFailed =  // "Ошибка выполнения запроса:  "
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";
const std::string kProcessed = "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";
const std::string kFirstCount =
    "\xEE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xED\xEE 0 \xE8\xE7 ";  // "обработанно 0 из "

std::string InsertText(int id, const std::string& text) {
  return "insert into T (ID, S) values (" + std::to_string(id) + ", '" + text + "')";
}
const std::string kUtf8Word = "\xD0\x9F\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0";  // Поправка
const std::string kWin1251Word = "\xCF\xEE\xEF\xF0\xE0\xE2\xEA\xE0";  // Поправка

struct FileCase {
  const char* name;
  std::vector<std::string> lines;  // the file: each followed by CR LF
  int refusedLine;                 // 0: not refused
  std::vector<int> ids;            // rows of T after the run
  std::vector<std::string> log;    // lines the run added
  std::string stderrHolds;         // part of what the run wrote to standard error
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class Utf8Script : public ScriptFixture, public testing::WithParamInterface<FileCase> {};

TEST_P(Utf8Script, IsRefusedBeforeAnyLineRuns) {
  const FileCase& c = GetParam();
  WriteBytes("script.txt", CrLfText(c.lines));
  {
    CapturedOutput captured("stderr.txt");
    Run("script.txt");
  }
  EXPECT_EQ(IdsOfT(), c.ids);
  EXPECT_EQ(LogLines(), c.log);
  const std::string stderrText = ReadBytes("stderr.txt");
  EXPECT_NE(stderrText.find(c.stderrHolds), std::string::npos) << stderrText;
  if (!c.refusedLine) return;
  const std::string refused = c.lines[std::size_t(c.refusedLine - 1)];
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kFailed + refused + "\r\n"});
  EXPECT_EQ(lblCount.Caption(), kFirstCount + std::to_string(c.lines.size()));
  EXPECT_EQ(SQLQuery1.SQL(), refused + "\r\n");
  EXPECT_EQ(ProgressBar.Position(), int(c.lines.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Utf8Script,
    testing::Values(
        FileCase{"Utf8Line",
                 {InsertText(1, kUtf8Word)},
                 1,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(1, kUtf8Word) + "\r\n"},
                 "script_runner_tests: script.txt, line 1: insert into T (ID, S) values (1, '" + kUtf8Word +
                     "'): refused: the line is UTF-8 text with Russian letters, and a script must be "
                     "Windows-1251 text; nothing of the script was run\n"},
        FileCase{"Utf8YoAlone",
                 {InsertText(1, "\xD1\x91")},
                 1,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(1, "\xD1\x91") + "\r\n"},
                 "line 1: insert into T (ID, S) values (1, '\xD1\x91'): refused"},
        // Windows-1251 lines, short words among them, and "Сё", which is well-formed UTF-8: all run.
        FileCase{"Win1251Lines",
                 {InsertText(1, kWin1251Word), InsertText(2, "\xC4\xE0"), InsertText(3, "\xDF"),
                  InsertText(4, "\xB8\xE6"), InsertText(5, "\xAB\xB9\xBB"), InsertText(6, "\xD1\xB8")},
                 0,
                 {1, 2, 3, 4, 5, 6},
                 {kLoading + "script.txt", kProcessed + "6"},
                 ""},
        // UTF-8 without a Russian letter is not refused.
        FileCase{"Utf8QuotesAndNumero",
                 {InsertText(1, "\xC2\xAB\xE2\x84\x96\xC2\xBB")},
                 0,
                 {1},
                 {kLoading + "script.txt", kProcessed + "1"},
                 ""},
        // A byte-order mark before Latin text is not refused either: the database refuses its bytes.
        FileCase{
            "BomBeforeLatin",
            {"\xEF\xBB\xBFinsert into T (ID) values (1)", "insert into T (ID) values (2)"},
            0,
            {},
            {kLoading + "script.txt", kFailed + "\xEF\xBB\xBFinsert into T (ID) values (1)\r\n"},
            "script.txt, line 1: \xD0\xBF\xC2\xBB\xD1\x97insert into T (ID) values (1): Dynamic SQL Error"},
        // The UTF-8 line last: the Latin and Windows-1251 lines before it do not run either.
        FileCase{"Utf8LineLast",
                 {"insert into T (ID) values (1)", InsertText(2, kWin1251Word), InsertText(3, "\xD1\xB8"),
                  InsertText(4, kUtf8Word)},
                 4,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(4, kUtf8Word) + "\r\n"},
                 "script.txt, line 4: insert into T (ID, S) values (4, '" + kUtf8Word + "'): refused"},
        // Two UTF-8 lines: the first is quoted.
        FileCase{
            "FirstOfTwoUtf8Lines",
            {"insert into T (ID) values (1)", InsertText(2, "\xD0\x94\xD0\xB0"), InsertText(3, kUtf8Word)},
            2,
            {},
            {kLoading + "script.txt", kFailed + InsertText(2, "\xD0\x94\xD0\xB0") + "\r\n"},
            "script.txt, line 2: "}),
    [](const auto& row) { return std::string(row.param.name); });

// For any failure the run catches, standard error says what failed and why; the box and the log keep
// their fixed texts.
using RunFailureOnStandardError = ScriptFixture;

TEST_F(RunFailureOnStandardError, NamesTheLineTheStatementAndTheEnginesReason) {
  const std::string failing = "insert into NO_SUCH_TABLE (ID) values (2)";
  WriteBytes("script.txt", CrLfText({Insert(1), failing, Insert(3)}));
  {
    CapturedOutput captured("stderr.txt");
    Run("script.txt");
  }
  EXPECT_EQ(IdsOfT(), std::vector<int>{1});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kLoading + "script.txt", kFailed + failing + "\r\n"}));
  const std::string stderrText = ReadBytes("stderr.txt");
  EXPECT_EQ(stderrText.rfind("script_runner_tests: script.txt, line 2: " + failing + ": ", 0), 0u)
      << stderrText;
  EXPECT_NE(stderrText.find("Table unknown; NO_SUCH_TABLE"), std::string::npos) << stderrText;
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << "one line";
}

TEST_F(RunFailureOnStandardError, NamesAScriptFileThatCannotBeRead) {
  {
    CapturedOutput captured("stderr.txt");
    Run("missing.txt");
  }
  EXPECT_EQ(LogLines(), std::vector<std::string>{kFailed});
  const std::string stderrText = ReadBytes("stderr.txt");
  EXPECT_EQ(stderrText.rfind("script_runner_tests: missing.txt: Cannot open file", 0), 0u) << stderrText;
}

}  // namespace
}  // namespace script_test
