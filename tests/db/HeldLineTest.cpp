// The held line the time-controlled tests rely on, through the window's own connection on a real database:
// it waits on the test's lock, shows as under way, and ends as the test decides: a rollback lets it insert
// its row, a commit makes it fail on the key.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "DbTestUtil.h"
#include "HeldLine.h"
#include "db/DatabaseError.h"

namespace db_test {
namespace {

using testing_support::HeldLine;
using testing_support::HeldLineLock;

enum class End { Rollback, Commit };

class HeldLineEnds : public EmbeddedDatabase, public testing::WithParamInterface<End> {
 protected:
  std::vector<std::string> Schema() const override {
    return {"create table T (ID integer)", testing_support::kUniqueIds};
  }
};

TEST_P(HeldLineEnds, WhenTheTestEndsItsLock) {
  HeldLineLock held(path);
  std::promise<std::string> outcome;
  std::thread line([&] {
    try {
      Exec(HeldLine());
      outcome.set_value("inserted");
    } catch (const EDatabaseError&) {
      outcome.set_value("failed");
    }
  });
  std::future<std::string> result = outcome.get_future();
  const bool underWay = testing_support::WaitUntilHeldLineUnderWay(path);
  // Still waiting, however long the wait for it above took: nothing but the test's lock holds it.
  const bool stillWaiting = result.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  if (GetParam() == End::Rollback)
    held.Rollback();
  else
    held.Commit();
  line.join();
  ASSERT_TRUE(underWay) << "the line was never seen under way";
  EXPECT_TRUE(stillWaiting);
  EXPECT_EQ(result.get(), GetParam() == End::Rollback ? "inserted" : "failed");
  // One row either way: the line's own, or the test's committed one.
  EXPECT_EQ(Value("select count(*) from T where ID = 100"), "1");
}

INSTANTIATE_TEST_SUITE_P(Table, HeldLineEnds, testing::Values(End::Rollback, End::Commit),
                         [](const auto& row) { return row.param == End::Rollback ? "Rollback" : "Commit"; });

}  // namespace
}  // namespace db_test
