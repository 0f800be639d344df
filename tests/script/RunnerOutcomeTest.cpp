// What a run leaves behind in every outcome: the counter label, the bar, the log, the query's statement
// text, the box, and the rows in the database.
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "ScriptFixture.h"
#include "classlib/StandardError.h"
#include "texts/SystemTexts.h"

namespace script_test {
namespace {

using testing_support::CrLfText;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

struct Outcome {
  const char* name;
  std::optional<std::string> file;  // nullopt: there is no script file
  std::string caption;
  bool visible;
  int max, position;
  std::vector<std::string> log;  // lines the run adds
  std::string statement;         // what the query reports afterwards
  std::vector<int> ids;          // rows in T afterwards
  std::vector<std::string> boxes;
};

const std::string kLoad = S(texts::kLogLoading) + "script.txt";
const std::string kFail = S(texts::kStatementFailed);
const std::string kBad = "insert into NO_SUCH_TABLE values (1)";

std::string Count(int i, int n) {
  return S(texts::kCountDone) + std::to_string(i) + S(texts::kCountOf) + std::to_string(n);
}
std::string First(int n) { return S(texts::kCountFirst) + std::to_string(n); }

// A case shows in test names and failures by its name.
void PrintTo(const Outcome& c, std::ostream* out) { *out << c.name; }

class RunOutcome : public ScriptFixture, public ::testing::WithParamInterface<Outcome> {};

TEST_P(RunOutcome, LeavesExactlyThisBehind) {
  const Outcome& o = GetParam();
  if (o.file) WriteBytes("script.txt", *o.file);
  std::vector<std::string> logAtEachBox;
  boxes.onBox = [&](const BoxRequest&) { logAtEachBox.push_back(ReadBytes("logscripts.txt")); };
  Run("script.txt");
  // A failure's entry is on disk, the run's last, before its box shows.
  EXPECT_EQ(logAtEachBox,
            o.boxes.empty() ? std::vector<std::string>{} : std::vector<std::string>{CrLfText(o.log)});
  EXPECT_EQ(lblCount.Caption(), o.caption);
  EXPECT_EQ(lblCount.Visible(), o.visible);
  EXPECT_EQ(ProgressBar.Max(), o.max);
  EXPECT_EQ(ProgressBar.Position(), o.position);
  EXPECT_EQ(ProgressBar.Min(), 0);
  EXPECT_EQ(LogLines(), o.log);
  EXPECT_EQ(SQLQuery1.SQL(), o.statement);
  EXPECT_EQ(boxes.Texts(), o.boxes);
  EXPECT_EQ(IdsOfT(), o.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunOutcome,
    ::testing::Values(Outcome{"AllLinesExecuted",
                              CrLfText({Insert(1), Insert(2), Insert(3)}),
                              Count(3, 3) + S(texts::kSucceeded),
                              true,
                              3,
                              3,
                              {kLoad, S(texts::kLogProcessed) + "3"},
                              Insert(3) + "\r\n",
                              {1, 2, 3},
                              {}},
                      Outcome{"EmptyFile",
                              "",
                              First(0) + S(texts::kSucceeded),
                              true,
                              0,
                              0,
                              {kLoad, S(texts::kLogProcessed) + "0"},
                              "",
                              {},
                              {}},
                      Outcome{"ThirdOfFiveFails",
                              CrLfText({Insert(1), Insert(2), kBad, Insert(4), Insert(5)}),
                              Count(2, 5),
                              true,
                              5,
                              5,
                              {kLoad, kFail + kBad + "\r\n"},
                              kBad + "\r\n",
                              {1, 2},
                              {kFail + kBad + "\r\n"}},
                      Outcome{"FirstLineFails",
                              CrLfText({kBad, Insert(2)}),
                              First(2),
                              true,
                              2,
                              2,
                              {kLoad, kFail + kBad + "\r\n"},
                              kBad + "\r\n",
                              {},
                              {kFail + kBad + "\r\n"}},
                      Outcome{
                          "FileCannotBeRead", std::nullopt, "", false, 100, 100, {kFail}, "", {}, {kFail}}),
    [](const auto& row) { return std::string(row.param.name); });

// A script run as the window starts one, outside any table of cases.
using ScriptRun = ScriptFixture;

// The failing line's entry is on disk before its report goes to standard error: where that write fails
// (a closed pipe: SIGPIPE is ignored) or the program ends from there, the entry is not lost.
std::vector<std::string> logAtEachReport;

TEST_F(ScriptRun, AFailingLinesEntryIsOnDiskBeforeItsReport) {
  WriteBytes("script.txt", Insert(1) + "\r\n" + kBad + "\r\n");
  logAtEachReport.clear();
  standard_error::SetSink([](std::string_view) { logAtEachReport.push_back(ReadBytes("logscripts.txt")); });
  Run("script.txt");
  standard_error::SetSink(nullptr);
  ASSERT_FALSE(logAtEachReport.empty());
  EXPECT_NE(logAtEachReport.front().find(kFail + kBad + "\r\n"), std::string::npos)
      << logAtEachReport.front();
}

TEST_F(ScriptRun, EveryFrameShowsTheCountOfTheStatementsThatHaveCommitted) {
  constexpr int kLines = 20;
  std::vector<std::string> lines;
  for (int id = 1; id <= kLines; ++id) lines.push_back(Insert(id));
  WriteBytes("script.txt", CrLfText(lines));
  int frames = 0;
  presenter.onFrame = [&] {
    ++frames;
    const int done = ProgressBar.Position();
    // The label and the bar move together, never ahead of what the database holds.
    EXPECT_EQ(lblCount.Caption(), done == 0 ? First(kLines) : Count(done, kLines));
    EXPECT_LE(done, int(IdsOfT().size()));
  };
  Run("script.txt");
  EXPECT_GT(frames, 0) << "the run took no frame";
  EXPECT_EQ(lblCount.Caption(), Count(kLines, kLines) + S(texts::kSucceeded));
}

TEST_F(ScriptRun, UnreadableFileQuotesWhatTheQueryHeldFromItsLastUse) {
  WriteBytes("script.txt", CrLfText({Insert(1)}));
  Run("script.txt");
  ForgetLog();
  Run("missing.txt");
  EXPECT_EQ(LogLines(), std::vector<std::string>{kFail + Insert(1) + "\r\n"});
  EXPECT_EQ(boxes.Texts().back(), kFail + Insert(1) + "\r\n");
}

TEST_F(ScriptRun, RunningTheSameScriptTwiceExecutesEveryLineTwice) {
  WriteBytes("script.txt", CrLfText({Insert(1), Insert(2)}));
  Run("script.txt");
  Run("script.txt");
  EXPECT_EQ(IdsOfT(), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kLoad, S(texts::kLogProcessed) + "2", kLoad,
                                                  S(texts::kLogProcessed) + "2"}));
}

TEST_F(ScriptRun, ASelectInTheMiddleIsExecutedAndTheRunGoesOn) {
  WriteBytes("script.txt",
             CrLfText({Insert(1), "select * from RDB$RELATIONS", "select ID from T", Insert(2)}));
  Run("script.txt");
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts().front();
  EXPECT_EQ(IdsOfT(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ProgressBar.Position(), 4);
}

TEST_F(ScriptRun, CyrillicStatementTextReachesTheDatabaseAndTheLogUnchanged) {
  const std::string cyrillic = "\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xB8\xA8";  // "Проверка ёЁ"
  const std::string bad = "insert into T (ID, S) values ('x', '" + cyrillic + "')";
  WriteBytes("script.txt", CrLfText({"insert into T (ID, S) values (7, '" + cyrillic + "')", bad}));
  Run("script.txt");
  EXPECT_EQ(testing_support::QueryValue(path, "select S from T where ID = 7"), cyrillic);
  EXPECT_EQ(LogLines().back(), kFail + bad + "\r\n");
}

}  // namespace
}  // namespace script_test
