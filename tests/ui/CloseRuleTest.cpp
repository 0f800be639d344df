// The rule for the closes of one command, on the test's own clock: the first is held, closes within a
// second of it are the same close, a later one is a request to end, and after it every close is the same
// request.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "classlib/gui/CommandScope.h"

namespace {

using namespace std::chrono_literals;
using Outcome = CloseRule::Outcome;

struct ClosesCase {
  const char* name;
  std::vector<std::chrono::milliseconds> at;  // when each close comes, from the command's start
  std::vector<Outcome> outcomes;
  friend void PrintTo(const ClosesCase& c, std::ostream* os) { *os << c.name; }
};

class CloseRuleTable : public ::testing::TestWithParam<ClosesCase> {};

TEST_P(CloseRuleTable, DecidesEachClose) {
  const ClosesCase& c = GetParam();
  CloseRule rule;
  const CloseRule::Clock::time_point start{};  // the clock's epoch: the test's own time
  std::vector<Outcome> outcomes;
  for (const auto at : c.at) outcomes.push_back(rule.OnClose(start + at));
  EXPECT_EQ(outcomes, c.outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseRuleTable,
    ::testing::Values(
        ClosesCase{"OneClose", {3000ms}, {Outcome::Held}},
        ClosesCase{"DoubleClick", {3000ms, 3150ms}, {Outcome::Held, Outcome::SameClose}},
        ClosesCase{"JustWithinTheSecond", {3000ms, 3999ms}, {Outcome::Held, Outcome::SameClose}},
        ClosesCase{"ASecondLater", {3000ms, 4000ms}, {Outcome::Held, Outcome::EndRequested}},
        ClosesCase{"ASecondAndAHalfLater", {3000ms, 4500ms}, {Outcome::Held, Outcome::EndRequested}},
        // Measured from the first close, not from the last: a burst of clicks does not put the request off.
        ClosesCase{"ABurstOfClicks",
                   {0ms, 400ms, 800ms, 1200ms},
                   {Outcome::Held, Outcome::SameClose, Outcome::SameClose, Outcome::EndRequested}},
        ClosesCase{"AfterTheRequest",
                   {0ms, 1500ms, 1600ms, 9000ms},
                   {Outcome::Held, Outcome::EndRequested, Outcome::SameClose, Outcome::SameClose}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
