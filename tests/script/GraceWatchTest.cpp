// The grace watch's rule, decided by a clock the test moves and work that does only what the test says:
// after a request to end, the statement under way gets the first period, then is cancelled, then its
// connection is dropped, then the work is left behind; a connect is left behind at once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EmbeddedDatabase.h"
#include "HeldLine.h"
#include "script/StatementRun.h"
#include "work/GraceWatch.h"

namespace script_test {
namespace {

using std::chrono::milliseconds;

// Work that records what the watch asks of it.
struct RecordedWork : WatchedWork {
  bool Finished() const override { return finished; }
  int Completed() const override { return completed; }
  bool Uninterruptible() const override { return connecting; }
  void Cancel(bool abort) override { events.push_back(abort ? "drop" : "cancel"); }
  void LeaveBehind() override { events.push_back("leave"); }

  bool finished = false;
  int completed = 0;
  bool connecting = false;
  std::vector<std::string> events;
};

// One step of a case: the clock moves on by `advance` ms, the work changes, then the watch looks.
struct Step {
  int advance;
  enum What { Nothing, Request, Returns, Connects, Ends, AtOnce } what = Nothing;
};

struct Rule {
  const char* name;
  std::vector<Step> steps;
  // What the work was asked after each step, joined with ' ' ("" when nothing), and the watch's verdict.
  std::vector<std::string> asked;
  bool interrupted, aborted, left;
};
void PrintTo(const Rule& r, std::ostream* out) { *out << r.name; }

// Periods in milliseconds of the test's clock: 100 for the statement, 30 for the cancel, 10 for the drop.
constexpr grace::Periods kShort{milliseconds(100), milliseconds(30), milliseconds(10)};

class GraceWatchRule : public ::testing::TestWithParam<Rule> {};

TEST_P(GraceWatchRule, AsksTheWorkThisAndNothingElse) {
  const Rule& rule = GetParam();
  RecordedWork work;
  bool requested = false, atOnce = false;
  GraceWatch::Clock::time_point now{};  // the test's clock: it moves only when a step says so
  GraceWatch watch(
      work, kShort, [&] { return requested; }, [&] { return now; }, [&] { return atOnce; });
  std::vector<std::string> asked;
  for (const Step& step : rule.steps) {
    now += milliseconds(step.advance);
    switch (step.what) {
      case Step::Nothing:
        break;
      case Step::Request:
        requested = true;
        break;
      case Step::Returns:
        ++work.completed;
        break;
      case Step::Connects:
        work.connecting = true;
        break;
      case Step::Ends:
        work.finished = true;
        break;
      case Step::AtOnce:
        atOnce = true;
        break;
    }
    work.events.clear();
    watch.Check();
    std::string joined;
    for (const std::string& e : work.events) joined += (joined.empty() ? "" : " ") + e;
    asked.push_back(joined);
  }
  EXPECT_EQ(asked, rule.asked);
  EXPECT_EQ(watch.Interrupted(), rule.interrupted);
  EXPECT_EQ(watch.Aborted(), rule.aborted);
  EXPECT_EQ(watch.LeftBehind(), rule.left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GraceWatchRule,
    ::testing::Values(
        Rule{"NoRequestNoMatterHowLong", {{0}, {100000}, {100000}}, {"", "", ""}, false, false, false},
        Rule{"StatementReturnsWithinTheFirstPeriod",
             {{0, Step::Request}, {99}, {0, Step::Returns}, {50}, {0, Step::Ends}, {1000}},
             {"", "", "", "", "", ""},
             false,
             false,
             false},
        // The first period counts from the request the watch sees, not from the watch's making.
        Rule{"FirstPeriodCountsFromTheRequest",
             {{500}, {0, Step::Request}, {99}, {1}},
             {"", "", "", "cancel"},
             true,
             false,
             false},
        Rule{"CancelledWhenTheFirstPeriodIsOver",
             {{0, Step::Request}, {99}, {1}, {29}, {0, Step::Ends}},
             {"", "", "cancel", "", ""},
             true,
             false,
             false},
        Rule{"ConnectionDroppedWhenTheCancelPeriodIsOver",
             {{0, Step::Request}, {100}, {29}, {1}, {9}, {0, Step::Ends}},
             {"", "cancel", "", "drop", "", ""},
             true,
             true,
             false},
        Rule{"LeftBehindWhenTheDropPeriodIsOver",
             {{0, Step::Request}, {100}, {30}, {9}, {1}, {0, Step::Returns}, {1000}},
             {"", "cancel", "drop", "", "leave", "", ""},
             true,
             true,
             true},
        // A statement that returns just after the request gets a period of its own for the next one.
        Rule{"NextStatementGetsAPeriodOfItsOwn",
             {{0, Step::Request}, {90}, {0, Step::Returns}, {99}, {1}},
             {"", "", "", "", "cancel"},
             true,
             false,
             false},
        // A statement that returns after its cancel was asked for ends the cancel: the next is waited for.
        Rule{"ReturnAfterTheCancelStartsAFreshWait",
             {{0, Step::Request}, {100}, {10, Step::Returns}, {99}, {1}},
             {"", "cancel", "", "", "cancel"},
             true,
             false,
             false},
        // Told to stop at once: the statement is cancelled at the next look, the cancel keeps its period.
        Rule{"AtOnceCancelsWithoutTheFirstPeriod",
             {{0, Step::Request}, {10}, {0, Step::AtOnce}, {29}, {1}},
             {"", "", "cancel", "", "drop"},
             true,
             true,
             false},
        Rule{"AtOnceSeenWithTheRequest",
             {{0, Step::AtOnce}, {0, Step::Request}},
             {"", "cancel"},
             true,
             false,
             false},
        Rule{"AtOnceWithoutARequestDoesNothing", {{0, Step::AtOnce}, {1000}}, {"", ""}, false, false, false},
        Rule{"ConnectLeftBehindWithoutACancel",
             {{0, Step::Connects}, {0, Step::Request}, {99}, {1}, {1000}},
             {"", "", "", "leave", ""},
             true,
             false,
             true}),
    [](const auto& row) { return std::string(row.param.name); });

// The same watch on a real run: its held second line waits on the test's lock, and the watch's cancel
// reaches it inside the engine. Within the first period nothing is sent, and the line, let go, commits.
struct OnARun {
  const char* name;
  int advance;  // ms of the test's clock after the request, before the test lets the line go
  std::vector<std::string> ids;
  bool failed;
};
void PrintTo(const OnARun& c, std::ostream* out) { *out << c.name; }

class GraceWatchOnARun : public testing_support::EmbeddedDatabase,
                         public ::testing::WithParamInterface<OnARun> {
 protected:
  std::vector<std::string> Schema() const override {
    return {"create table T (ID integer)", testing_support::kUniqueIds};
  }
};

TEST_P(GraceWatchOnARun, CancelsTheHeldLineOnlyOnceTheFirstPeriodIsOver) {
  const OnARun& c = GetParam();
  testing_support::HeldLineLock held(path);
  TStringList lines;
  for (const std::string& line :
       {testing_support::InsertLine(1), testing_support::HeldLine(), testing_support::InsertLine(2)})
    lines.Add(line);
  StatementRun run(SQLQuery1, std::move(lines));
  bool requested = false;
  GraceWatch::Clock::time_point now{};
  GraceWatch watch(
      run, kShort, [&] { return requested; }, [&] { return now; });
  ASSERT_TRUE(testing_support::WaitUntilHeldLineUnderWay(path)) << "the second line never ran";
  requested = true;
  watch.Check();
  now += milliseconds(c.advance);
  watch.Check();
  // A line cancelled ends by itself, the lock still held; one not cancelled ends when the test lets it go.
  if (!c.failed) held.Rollback();
  const bool endedInTime =
      testing_support::ChildProcess::WaitUntil([&] { return run.Finished(); }, std::chrono::seconds(60));
  held.Rollback();
  ASSERT_TRUE(endedInTime) << "the line was not cancelled";
  run.Join();
  EXPECT_EQ(run.Failed(), c.failed);
  EXPECT_EQ(watch.Interrupted(), c.failed);
  std::vector<std::string> ids;
  for (const testing_support::Row& row : Rows("select ID from T order by ID"))
    ids.push_back(row.at(0).value());
  EXPECT_EQ(ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(Table, GraceWatchOnARun,
                         ::testing::Values(OnARun{"WithinTheFirstPeriod", 99, {"1", "2", "100"}, false},
                                           OnARun{"FirstPeriodOver", 100, {"1"}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace script_test
