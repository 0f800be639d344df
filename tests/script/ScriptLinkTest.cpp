// A script name in a work folder that others may write: another user's symbolic link is never followed,
// so not one byte of the file it leads to reaches the database, the log or standard error; the operator's
// own link runs its script as a file would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CapturedOutput.h"
#include "OtherUsers.h"
#include "ScriptFixture.h"
#include "texts/SystemTexts.h"

namespace script_test {
namespace {

using namespace testing_support;

const std::string kFail = S(texts::kStatementFailed);
const std::string kLoad = S(texts::kLogLoading) + "script.txt";

struct LinkCase {
  const char* name;
  uid_t owner;                   // who makes script.txt a link to the file
  std::vector<int> ids;          // rows in T afterwards
  std::vector<std::string> log;  // lines the run adds
  std::vector<std::string> boxes;
  std::string reason;  // the line on standard error, after the program's name; empty: none
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class ScriptLink : public ScriptFixture, public testing::WithParamInterface<LinkCase> {};

// The file the link leads to is the operator's, readable by the operator alone, in a folder of mode 0777.
TEST_P(ScriptLink, IsRunOnlyWhenTheOperatorOrRootOwnsIt) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
  const LinkCase& c = GetParam();
  ::chmod(dir.path().c_str(), 0777);
  WriteBytes("private.txt", Insert(31337) + "\r\n");
  ::chmod("private.txt", 0600);
  ASSERT_TRUE(PlantLinkAs(c.owner, dir.file("private.txt"), "script.txt"));
  {
    CapturedOutput captured(dir.file("stderr.txt"));
    Run("script.txt");
  }
  const std::string stderrText = ReadBytes(dir.file("stderr.txt"));
  EXPECT_EQ(IdsOfT(), c.ids);
  EXPECT_EQ(LogLines(), c.log);
  EXPECT_EQ(boxes.Texts(), c.boxes);
  if (c.reason.empty()) {
    EXPECT_EQ(stderrText, "");
  } else {
    EXPECT_EQ(stderrText, std::string(program_invocation_short_name) + ": " + c.reason + "\n");
  }
  EXPECT_EQ(ReadBytes("private.txt"), Insert(31337) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ScriptLink,
    testing::Values(LinkCase{"TheOperatorsOwn", 0, {31337}, {kLoad, S(texts::kLogProcessed) + "1"}, {}, ""},
                    LinkCase{"AnotherUsers",
                             kNobody,
                             {},
                             {kFail},
                             {kFail},
                             "script.txt is a link owned by user nobody; not followed"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace script_test
