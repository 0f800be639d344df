// The fixtures' reads see the database as a whole: a count taken while another attachment commits a
// large insert holds either none or all of its rows. In read committed, a count whose scan crossed the
// commit counted the part of the rows it met after it, which tests took for a look at uncommitted rows.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "DbTestUtil.h"

namespace db_test {
namespace {

using testing_support::ServedDatabase;

// A few hundred thousand rows in one statement, which the engine writes for about a second.
const char* const kLargeInsert =
    "insert into T (ID) select 100 from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d "
    "where d.rdb$relation_id < 3";

// Counts T again and again, with `count`, while the window's connection runs the large insert on a
// thread of its own; then checks that each count held none or all of the insert's rows.
template <class Fixture>
void ExpectNoneOrAllDuringALargeInsert(Fixture& f, const std::function<std::string()>& count) {
  f.Exec("insert into T (ID) values (1)");
  std::atomic<bool> done{false};
  std::thread insert([&] {
    f.Exec(kLargeInsert);
    done = true;
  });
  std::set<std::string> seen;
  while (!done) seen.insert(count());
  insert.join();
  const std::string all = count();
  EXPECT_GT(std::stoi(all), 100000);
  EXPECT_TRUE(seen.erase("1")) << "no count was taken while the insert ran";
  seen.erase(all);
  EXPECT_TRUE(seen.empty()) << "a count held part of the insert: " << *seen.begin() << " of " << all;
}

template <class Base>
class WithT : public Base {
 public:
  std::vector<std::string> Schema() const override { return {"create table T (ID integer)"}; }
  using Base::Exec;
};
using EmbeddedT = WithT<EmbeddedDatabase>;
using ServedT = WithT<ServedDatabase>;

TEST_F(EmbeddedT, ACountDuringAnotherCommitHoldsNoneOrAllOfItsRows) {
  ExpectNoneOrAllDuringALargeInsert(*this, [&] { return Value("select count(*) from T"); });
}

TEST_F(ServedT, ACountDuringAnotherCommitHoldsNoneOrAllOfItsRows) {
  ExpectNoneOrAllDuringALargeInsert(
      *this, [&] { return testing_support::QueryValue(address, "select count(*) from T", ServerLogin()); });
}

}  // namespace
}  // namespace db_test
