// A script saved as UTF-8 with Russian text is refused before any of its lines runs, as a failing
// statement is; Windows-1251 scripts run and store their bytes, also where a line of one happens to be
// well-formed UTF-8 with a Russian letter in it.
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

TEST_P(RussianUtf8, IsRefusedWhenItsRussianLettersCannotBeWindows1251) {
  EXPECT_EQ(IsRussianUtf8(GetParam().bytes), GetParam().refused);
}

// Every line below is spelled in bytes. A Russian letter in UTF-8 is D0 or D1 and a second byte; read
// as Windows-1251, D0 is «Р» and D1 is «С».
INSTANTIATE_TEST_SUITE_P(
    Lines, RussianUtf8,
    testing::Values(
        // UTF-8 words: two Russian letters in a row, whatever they are ("Поправка", "Да", "Жж", "ёё")
        LineCase{"Utf8Word",
                 "update T set S = '\xD0\x9F\xD0\xBE\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBA\xD0\xB0'", true},
        LineCase{"Utf8Da", "'\xD0\x94\xD0\xB0'", true}, LineCase{"Utf8ZheZhe", "'\xD0\x96\xD0\xB6'", true},
        LineCase{"Utf8YoYo", "'\xD1\x91\xD1\x91'", true},
        LineCase{"BomBeforeUtf8Word", "\xEF\xBB\xBF\xD0\x94\xD0\xB0", true},
        // UTF-8 codes of one letter: П (џ), М (њ), У (Ј), Р (no-break space)
        LineCase{"Utf8CodePe", "'\xD0\x9F-1'", true}, LineCase{"Utf8CodeEm", "'\xD0\x9C-1'", true},
        LineCase{"Utf8CodeU", "'\xD0\xA3-1'", true}, LineCase{"Utf8CodeEr", "'\xD0\xA0-1'", true},
        // One letter whose second byte is a letter Russian lacks or the undefined byte: Ё (Ѓ), А (ђ),
        // И (98), Х (Ґ), д (ґ), п (ї), р (Ђ), я (Џ)
        LineCase{"Utf8CapitalYo", "'\xD0\x81'", true}, LineCase{"Utf8CapitalA", "\xD0\x90", true},
        LineCase{"Utf8CapitalI", "'\xD0\x98'", true}, LineCase{"Utf8CapitalKha", "'\xD0\xA5'", true},
        LineCase{"Utf8SmallDe", "'\xD0\xB4'", true}, LineCase{"Utf8SmallPe", "\xD0\xBF", true},
        LineCase{"Utf8SmallEr", "\xD1\x80", true}, LineCase{"Utf8SmallYa", "\xD1\x8F", true},
        // Windows-1251 codes that are well-formed UTF-8: «Р» or «С» before a dash, an ellipsis, «№»,
        // «Ё», a low quote or a left quote (Ж, З, х, й, Ш, ф, ё in UTF-8), and "Сё" (D1 B8, U+0478)
        // (digits after a byte are spelled as bytes too: \x31 is "1", \x32 "2", \x35 "5")
        LineCase{"Win1251ErEnDash", "'\xD0\x96\x31'", false},
        LineCase{"Win1251ErEmDash", "'\xD0\x97\x31\x32'", false},
        LineCase{"Win1251EsEllipsis", "'\xD1\x85'", false},
        LineCase{"Win1251ErNumero", "'\xD0\xB9\x35'", false}, LineCase{"Win1251ErYo", "'\xD0\xA8'", false},
        LineCase{"Win1251EsLowQuote", "'\xD1\x84x'", false},
        LineCase{"Win1251EsLeftQuote", "'\xD1\x91'", false}, LineCase{"Win1251Sjo", "'\xD1\xB8'", false},
        // Such letters standing apart: "Р– С… РЁ" is no word in UTF-8
        LineCase{"Win1251CodesApart", "'\xD0\x96 \xD1\x85 \xD0\xA8'", false},
        // Windows-1251 text that is not UTF-8: "Поправка", "Да", "Я", "ёж", "«№»"
        LineCase{"Win1251Word", "update T set S = '\xCF\xEE\xEF\xF0\xE0\xE2\xEA\xE0'", false},
        LineCase{"Win1251Da", "'\xC4\xE0'", false}, LineCase{"Win1251Ya", "'\xDF'", false},
        LineCase{"Win1251YoZhe", "'\xB8\xE6'", false},
        LineCase{"Win1251QuotesAndNumero", "'\xAB\xB9\xBB'", false},
        // UTF-8 Cyrillic that is not Russian, and UTF-8 without Cyrillic
        LineCase{"Utf8CapitalIeGrave", "\xD0\x80", false}, LineCase{"Utf8SmallIeGrave", "\xD1\x90", false},
        LineCase{"Utf8Ukrainian", "\xD1\x96\xD1\x97", false},
        LineCase{"Utf8QuotesAndNumero", "'\xC2\xAB\xE2\x84\x96\xC2\xBB'", false},
        LineCase{"BomBeforeLatin", "\xEF\xBB\xBFinsert into T (ID) values (1)", false},
        LineCase{"LatinOnly", "insert into T (ID) values (1)", false}, LineCase{"Empty", "", false},
        // A UTF-8 word in a line that is not UTF-8 as a whole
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

// Windows-1251 codes that are well-formed UTF-8, each with one Russian letter: 'Р–1', 'Р—12', 'С…',
// 'Р№5', 'РЁ', 'С„x' (\x31 is "1", \x32 "2", \x35 "5").
const std::vector<std::string> kWin1251Codes = {"\xD0\x96\x31", "\xD0\x97\x31\x32", "\xD1\x85",
                                                "\xD0\xB9\x35", "\xD0\xA8",         "\xD1\x84x"};
// "П-1" in Windows-1251, a code of the kind a script holds beside them.
const std::string kWin1251CodePe = "\xCF-1";

struct FileCase {
  const char* name;
  std::vector<std::string> lines;  // the file: each followed by CR LF
  int refusedLine;                 // 0: not refused
  std::vector<Row> rows;           // ID and S of the rows of T after the run, by ID
  std::vector<std::string> log;    // lines the run added
  std::string stderrHolds;         // part of what the run wrote to standard error; empty: nothing
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class Utf8Script : public ScriptFixture, public testing::WithParamInterface<FileCase> {};

TEST_P(Utf8Script, IsRefusedBeforeAnyLineRunsAndWindows1251IsStoredAsItsBytes) {
  const FileCase& c = GetParam();
  WriteBytes("script.txt", CrLfText(c.lines));
  {
    CapturedOutput captured("stderr.txt");
    Run("script.txt");
  }
  EXPECT_EQ(testing_support::QueryRows(path, "select ID, S from T order by ID"), c.rows);
  EXPECT_EQ(LogLines(), c.log);
  const std::string stderrText = ReadBytes("stderr.txt");
  if (c.stderrHolds.empty()) {
    EXPECT_EQ(stderrText, "") << "a run that succeeds reports nothing";
  } else {
    EXPECT_NE(stderrText.find(c.stderrHolds), std::string::npos) << stderrText;
  }
  if (!c.refusedLine) return;
  const std::string refused = c.lines[std::size_t(c.refusedLine - 1)];
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kFailed + refused + "\r\n"});
  EXPECT_EQ(lblCount.Caption(), kFirstCount + std::to_string(c.lines.size()));
  EXPECT_EQ(SQLQuery1.SQL(), refused + "\r\n");
  EXPECT_EQ(ProgressBar.Position(), int(c.lines.size()));
}

Row IdAndText(int id, const std::string& text) { return Row{std::to_string(id), text}; }

// A script of one Windows-1251 code line runs and stores the code's bytes.
FileCase Win1251CodeAlone(const char* name, const std::string& code) {
  return FileCase{
      name, {InsertText(1, code)}, 0, {IdAndText(1, code)}, {kLoading + "script.txt", kProcessed + "1"}, ""};
}

// A UTF-8 code on line 1 before a Windows-1251 code, as in a script "-1" would run: nothing runs.
FileCase Utf8CodeFirst(const char* name, const std::string& code) {
  const std::vector<std::string> lines = {InsertText(1, code), InsertText(2, kWin1251Codes[0])};
  return FileCase{name,
                  lines,
                  1,
                  {},
                  {kLoading + "script.txt", kFailed + lines[0] + "\r\n"},
                  "script_runner_tests: script.txt, line 1: " + lines[0] +
                      ": refused: the line is UTF-8 text with Russian letters, and a script must be "
                      "Windows-1251 text; nothing of the script was run\n"};
}

INSTANTIATE_TEST_SUITE_P(
    Files, Utf8Script,
    testing::Values(
        FileCase{"Utf8Word",
                 {InsertText(1, kUtf8Word)},
                 1,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(1, kUtf8Word) + "\r\n"},
                 "script_runner_tests: script.txt, line 1: insert into T (ID, S) values (1, '" + kUtf8Word +
                     "'): refused: the line is UTF-8 text with Russian letters, and a script must be "
                     "Windows-1251 text; nothing of the script was run\n"},
        Utf8CodeFirst("Utf8CodePe", "\xD0\x9F-1"), Utf8CodeFirst("Utf8CodeEm", "\xD0\x9C-1"),
        Utf8CodeFirst("Utf8CodeU", "\xD0\xA3-1"), Utf8CodeFirst("Utf8CodeEr", "\xD0\xA0-1"),
        Win1251CodeAlone("Win1251ErEnDash", kWin1251Codes[0]),
        Win1251CodeAlone("Win1251ErEmDash", kWin1251Codes[1]),
        Win1251CodeAlone("Win1251EsEllipsis", kWin1251Codes[2]),
        Win1251CodeAlone("Win1251ErNumero", kWin1251Codes[3]),
        Win1251CodeAlone("Win1251ErYo", kWin1251Codes[4]),
        Win1251CodeAlone("Win1251EsLowQuote", kWin1251Codes[5]), Win1251CodeAlone("Win1251Sjo", "\xD1\xB8"),
        // The six codes among other Windows-1251 lines, short words and "Сё" among them: all run.
        FileCase{"Win1251Lines",
                 {InsertText(1, kWin1251CodePe), InsertText(2, kWin1251Codes[0]), InsertText(3, kWin1251Word),
                  InsertText(4, kWin1251Codes[1]), InsertText(5, kWin1251Codes[2]), InsertText(6, "\xC4\xE0"),
                  InsertText(7, kWin1251Codes[3]), InsertText(8, kWin1251Codes[4]), InsertText(9, "\xDF"),
                  InsertText(10, kWin1251Codes[5]), InsertText(11, "\xB8\xE6"),
                  InsertText(12, "\xAB\xB9\xBB"), InsertText(13, "\xD1\xB8")},
                 0,
                 {IdAndText(1, kWin1251CodePe), IdAndText(2, kWin1251Codes[0]), IdAndText(3, kWin1251Word),
                  IdAndText(4, kWin1251Codes[1]), IdAndText(5, kWin1251Codes[2]), IdAndText(6, "\xC4\xE0"),
                  IdAndText(7, kWin1251Codes[3]), IdAndText(8, kWin1251Codes[4]), IdAndText(9, "\xDF"),
                  IdAndText(10, kWin1251Codes[5]), IdAndText(11, "\xB8\xE6"), IdAndText(12, "\xAB\xB9\xBB"),
                  IdAndText(13, "\xD1\xB8")},
                 {kLoading + "script.txt", kProcessed + "13"},
                 ""},
        // UTF-8 without a Russian letter is not refused.
        FileCase{"Utf8QuotesAndNumero",
                 {InsertText(1, "\xC2\xAB\xE2\x84\x96\xC2\xBB")},
                 0,
                 {IdAndText(1, "\xC2\xAB\xE2\x84\x96\xC2\xBB")},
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
        // A UTF-8 word on line 5, after Latin and Windows-1251 lines that would run: none of them runs.
        FileCase{"Utf8WordOnLine5",
                 {"insert into T (ID) values (1)", InsertText(2, kWin1251Word), InsertText(3, "\xD1\xB8"),
                  InsertText(4, kWin1251Codes[0]), InsertText(5, kUtf8Word), Insert(6)},
                 5,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(5, kUtf8Word) + "\r\n"},
                 "script.txt, line 5: insert into T (ID, S) values (5, '" + kUtf8Word + "'): refused"},
        // The UTF-8 line last: the Latin and Windows-1251 lines before it do not run either.
        FileCase{"Utf8LineLast",
                 {"insert into T (ID) values (1)", InsertText(2, kWin1251Word), InsertText(3, "\xD1\xB8"),
                  InsertText(4, kUtf8Word)},
                 4,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(4, kUtf8Word) + "\r\n"},
                 "script.txt, line 4: insert into T (ID, S) values (4, '" + kUtf8Word + "'): refused"},
        // The same with a code of one letter.
        FileCase{"Utf8CodeLast",
                 {"insert into T (ID) values (1)", InsertText(2, kWin1251Word),
                  InsertText(3, kWin1251Codes[2]), InsertText(4, "\xD0\x9F-1")},
                 4,
                 {},
                 {kLoading + "script.txt", kFailed + InsertText(4, "\xD0\x9F-1") + "\r\n"},
                 "script.txt, line 4: insert into T (ID, S) values (4, '\xD0\x9F-1'): refused"},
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
