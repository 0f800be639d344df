// How a script file's bytes become statements, through real files on a real database.
#include <gtest/gtest.h>

#include <ostream>

#include "ScriptFixture.h"
#include "texts/SystemTexts.h"

namespace script_test {
namespace {

using namespace std::string_literals;
using testing_support::WriteBytes;

struct LinesCase {
  const char* name;
  std::string file;
  std::vector<int> ids;  // rows the run left in T
  int total;             // N, the number of lines
  std::string failedAt;  // the statement text the failure quotes; empty: no failure
  bool fails;
};

// A case shows in test names and failures by its name.
void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class ScriptLines : public ScriptFixture, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ScriptLines, SplitIntoTheseStatements) {
  const LinesCase& c = GetParam();
  WriteBytes("script.txt", c.file);
  Run("script.txt");
  EXPECT_EQ(IdsOfT(), c.ids);
  EXPECT_EQ(ProgressBar.Max(), c.total);
  const std::string fail = S(texts::kStatementFailed);
  if (c.fails) {
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{fail + c.failedAt});
    EXPECT_EQ(LogLines().back(), fail + c.failedAt);
  } else {
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LogLines().back(), S(texts::kLogProcessed) + std::to_string(c.total));
  }
}

const std::string I1 = Insert(1), I2 = Insert(2), I3 = Insert(3);

INSTANTIATE_TEST_SUITE_P(
    Files, ScriptLines,
    ::testing::Values(
        LinesCase{"CrLf", I1 + "\r\n" + I2 + "\r\n" + I3 + "\r\n", {1, 2, 3}, 3, "", false},
        LinesCase{"LfOnly", I1 + "\n" + I2 + "\n" + I3 + "\n", {1, 2, 3}, 3, "", false},
        LinesCase{"CrOnly", I1 + "\r" + I2 + "\r" + I3, {1, 2, 3}, 3, "", false},
        LinesCase{"NoFinalLineEnd", I1 + "\r\n" + I2, {1, 2}, 2, "", false},
        // LF CR is two line ends: the empty line between them stops the run; nothing is quoted for it.
        LinesCase{"LfCrMakesAnEmptyLine", I1 + "\n\r" + I2, {1}, 3, "", true},
        LinesCase{"FinalEmptyLine", I1 + "\r\n" + I2 + "\r\n\r\n", {1, 2}, 3, "", true},
        LinesCase{"NulEndsTheScript", I1 + "\r\n" + I2 + "\0\r\n"s + I3, {1, 2}, 2, "", false},
        // A byte-order mark is no mark here: its bytes are part of the first statement.
        LinesCase{"ByteOrderMarkReachesTheDatabase",
                  "\xEF\xBB\xBF" + I1 + "\r\n" + I2,
                  {},
                  2,
                  "\xEF\xBB\xBF" + I1 + "\r\n",
                  true},
        // Blanks belong to the statement; a line of blanks goes to the database, which refuses it.
        LinesCase{
            "BlanksKeptAndABlankLineRefused", "  " + I1 + " \r\n   \r\n" + I2, {1}, 3, "   \r\n", true}),
    [](const auto& row) { return std::string(row.param.name); });

// A script run as the window starts one, outside any table of cases.
using ScriptRun = ScriptFixture;

TEST_F(ScriptRun, AColonParameterOutsideQuotesStopsTheRunWithoutReachingTheDatabase) {
  // Valid Firebird SQL that uses a colon: the database would run it, so a row would prove it was sent.
  const std::string block =
      "execute block as declare x integer = 5; begin insert into T (ID) values (:x); end";
  WriteBytes("script.txt", Insert(1) + "\r\n" + block + "\r\n" + Insert(2));
  Run("script.txt");
  EXPECT_EQ(IdsOfT(), std::vector<int>{1});
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{S(texts::kStatementFailed) + block + "\r\n"});
}

TEST_F(ScriptRun, TheSameColonBetweenApostrophesIsPlainText) {
  WriteBytes("script.txt",
             "insert into T (ID, S) values (1, ':name')\r\nupdate T set S = S || '::x:' where ID = 1");
  Run("script.txt");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(testing_support::QueryValue(path, "select S from T"), ":name::x:");
}

TEST_F(ScriptRun, ARunBeforeAnyDatabaseWasChosenUsesTheDesignedSettings) {
  // As designed: "database.gdb" in the working folder, dialect 1, where 1/2 is 0.5 and not 0.
  ApplyDesignedSettings(Database);
  const std::string line = "insert into T (ID, S) select 1, 1/2 from RDB$DATABASE";
  WriteBytes("script.txt", line);
  Run("script.txt");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{S(texts::kStatementFailed) + line + "\r\n"})
      << "there is no database.gdb yet";
  EXPECT_FALSE(Database.Connected());

  testing_support::CreateDatabase(dir.file("database.gdb"), {"create table T (ID integer, S varchar(200))"});
  boxes.boxes.clear();
  Run("script.txt");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(Database.Connected());
  const std::string half = testing_support::QueryValue(dir.file("database.gdb"), "select S from T");
  EXPECT_EQ(std::stod(half), 0.5) << half;
}

}  // namespace
}  // namespace script_test
