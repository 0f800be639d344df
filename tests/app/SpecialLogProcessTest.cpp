// The real executable started with a "logscripts.txt" that is no regular file, a FIFO among them: it
// refuses the start and ends with status 1. The error box is closed by SIGTERM, as a box waiting for the
// operator is; a start that waited on the file would not get so far, and the bounded wait fails.
#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "SpecialFiles.h"
#include "WorkDir.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class SpecialLogProcess : public testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialLogProcess, EndsWithStatusOneWithoutWaitingOnTheFile) {
  WorkDir dir;
  if (!MakeSpecial("logscripts.txt", GetParam().kind))
    GTEST_SKIP() << "cannot make one here (a device needs root)";
  const std::string before = EntryKind("logscripts.txt");
  ChildProcess program(POPRAVKI_BINARY, {}, dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}},
                       dir.file("out.txt"));
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(SIGTERM); }, 20s));
  // Time to reach the box, or to hang on the file.
  std::this_thread::sleep_for(1s);
  program.Signal(SIGTERM);
  const auto status = program.WaitFor(20s);
  ASSERT_TRUE(status.has_value()) << "the program waited on the file";
  EXPECT_EQ(*status, 1) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(EntryKind("logscripts.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialLogProcess, testing::ValuesIn(kSpecialCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
