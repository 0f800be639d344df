// The real executable in a work folder of mode 0777, whose "logscripts.txt" is a symbolic link to a log
// of the operator's, mode 0600, run as root and as an operator who is not root. Made by another user
// (nobody), the link is not followed: the start is refused with status 1, standard error says why, and
// the file it leads to keeps its bytes, mode and time. Made by the operator, the log is used through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "ChildProcess.h"
#include "OtherUsers.h"
#include "WorkDir.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct LinkedLogCase {
  const char* name;
  bool planted;       // made by nobody; otherwise by the operator
  bool unprivileged;  // the operator is uid 4000; otherwise root
};
void PrintTo(const LinkedLogCase& c, std::ostream* out) { *out << c.name; }

class LinkedLogProcess : public testing::TestWithParam<LinkedLogCase> {};

TEST_P(LinkedLogProcess, IsUsedOnlyWhenTheOperatorOwnsTheLink) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as other users";
  const LinkedLogCase& c = GetParam();
  const uid_t operatorUid = c.unprivileged ? kOperator : 0;
  WorkDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string before = "the operator's log\r\n";
  WriteBytes("own.log", before);
  ASSERT_EQ(::chown("own.log", operatorUid, operatorUid), 0);
  ::chmod("own.log", 0600);
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "own.log", times, 0), 0);
  ASSERT_TRUE(PlantLinkAs(c.planted ? kNobody : operatorUid, dir.file("own.log"), "logscripts.txt"));

  std::vector<std::string> args;
  std::string binary = POPRAVKI_BINARY;
  if (c.unprivileged) {
    args = {"--reuid=4000", "--regid=4000", "--clear-groups", binary};
    binary = "/usr/bin/setpriv";
  }
  ChildProcess program(binary, args, dir.path(), {{"QT_QPA_PLATFORM", "offscreen"}}, dir.file("out.txt"));
  const std::string reason = "popravki: logscripts.txt is a link owned by user nobody; not followed\n";
  if (c.planted) {
    // The reason is written before the error box shows; SIGTERM then closes the box.
    ASSERT_TRUE(ChildProcess::WaitUntil(
        [&] {
          return FileExists(dir.file("out.txt")) &&
                 ReadBytes(dir.file("out.txt")).find(reason) != std::string::npos;
        },
        20s))
        << ReadBytes(dir.file("out.txt"));
  } else {
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(SIGTERM); }, 20s));
  }
  program.Signal(SIGTERM);
  const auto status = program.WaitFor(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const std::string after = ReadBytes("own.log");
  struct stat st {};
  ASSERT_EQ(::stat("own.log", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, operatorUid);
  if (c.planted) {
    EXPECT_EQ(*status, 1) << ReadBytes(dir.file("out.txt"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  } else {
    EXPECT_EQ(*status, 0) << ReadBytes(dir.file("out.txt"));
    // The date line went through the link into the operator's log, after the old line.
    ASSERT_GT(after.size(), before.size() + 2);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
    EXPECT_EQ(after.find("\r\n", before.size()), after.size() - 2) << "one line added";
  }
  EXPECT_EQ(OwnerOf("logscripts.txt"), c.planted ? kNobody : operatorUid) << "the link stays";
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedLogProcess,
                         testing::Values(LinkedLogCase{"PlantedAsRoot", true, false},
                                         LinkedLogCase{"PlantedAsAnOperatorWhoIsNotRoot", true, true},
                                         LinkedLogCase{"OwnAsRoot", false, false},
                                         LinkedLogCase{"OwnAsAnOperatorWhoIsNotRoot", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
