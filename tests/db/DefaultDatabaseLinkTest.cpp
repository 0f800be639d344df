// The default database "database.gdb" of a work folder that others may write: another user's symbolic
// link there fails the connect, before the client is given the name; the operator's own link, and a name
// the operator chose (an absolute one, as the open dialog gives), connect as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DbTestUtil.h"
#include "OtherUsers.h"
#include "db/DatabaseError.h"
#include "db/FailureReport.h"

namespace db_test {
namespace {

using namespace testing_support;

struct DefaultCase {
  const char* name;
  uid_t owner;          // who makes database.gdb a link to the test's database
  bool absolute;        // the Database value: the folder's path and the name, or the name alone
  const char* refusal;  // the connect's error; nullptr: it connects
};
void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.name; }

class DefaultDatabaseLink : public EmbeddedDatabase, public testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultDatabaseLink, IsOpenedOnlyWhenTheOperatorOrRootOwnsIt) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
  const DefaultCase& c = GetParam();
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(PlantLinkAs(c.owner, path, "database.gdb"));
  Database.Params.SetValue("Database", c.absolute ? dir.file("database.gdb") : "database.gdb");
  std::optional<std::string> error;
  std::string remedy;
  try {
    Database.Open();
  } catch (const EDatabaseError& e) {
    error = e.Message();
    remedy = failure_report::Remedy(std::current_exception());
  }
  if (c.refusal) {
    EXPECT_EQ(error, std::optional<std::string>(c.refusal));
    EXPECT_EQ(remedy, "") << "a link not followed is no want of the lock folder";
    EXPECT_FALSE(Database.Connected());
  } else {
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(Database.Connected());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultDatabaseLink,
    testing::Values(DefaultCase{"TheOperatorsOwnLink", 0, false, nullptr},
                    DefaultCase{"AnotherUsersLink", kNobody, false,
                                "database.gdb is a link owned by user nobody; not followed"},
                    DefaultCase{"AnotherUsersLinkChosenByItsFullName", kNobody, true, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
