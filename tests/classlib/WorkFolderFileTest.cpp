// Opening a name of a work folder that others may write: which symbolic links are followed (the
// operator's own and root's) and which are refused (any other user's), wherever on the way they are, as
// root and as an operator who is not root; and a link swapped in at each step of the open in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OtherUsers.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/Journal.h"
#include "classlib/StringList.h"
#include "classlib/WorkFolderFile.h"
#include "classlib/WorkFolderSeam.h"

using namespace testing_support;

namespace {

enum class Owner { Operator, Root, Nobody };

struct Link {
  const char* name;
  const char* target;  // "@" at its start stands for the work folder's absolute path
  Owner owner;
};

struct WalkCase {
  const char* name;
  std::vector<Link> links;
  const char* open;
  const char* outcome;  // "read: <bytes>", "refused: <line>" ("@" as above) or "error: <errno name>"
};
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

std::string ErrnoName(int error) {
  switch (error) {
    case ENOENT:
      return "ENOENT";
    case ELOOP:
      return "ELOOP";
    case ENXIO:
      return "ENXIO";
    case EISDIR:
      return "EISDIR";
    case ENOTDIR:
      return "ENOTDIR";
    case EACCES:
      return "EACCES";
    default:
      return std::to_string(error);
  }
}

std::string WithFolder(std::string text, const std::string& folder) {
  if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder);
  return text;
}

// What opening `name` for reading came to, as the cases spell it.
std::string OpenAndRead(const std::string& name) {
  work_folder::Opened opened = work_folder::Open(name, O_RDONLY);
  if (!opened.refusal.empty()) return "refused: " + opened.refusal;
  if (!opened.file) return "error: " + ErrnoName(opened.error);
  char buffer[256];
  const ssize_t n = ::read(opened.file.get(), buffer, sizeof buffer);
  return "read: " + std::string(buffer, n > 0 ? std::size_t(n) : 0);
}

const WalkCase kWalkCases[] = {
    {"OwnLinkIsFollowed", {{"log", "data/file.txt", Owner::Operator}}, "log", "read: the operator's\n"},
    {"RootsLinkIsFollowed", {{"log", "data/file.txt", Owner::Root}}, "log", "read: the operator's\n"},
    {"OwnLinksAbsoluteAndRelativeAreFollowed",
     {{"log", "@/hop", Owner::Operator}, {"hop", "data/../data/file.txt", Owner::Operator}},
     "log",
     "read: the operator's\n"},
    {"AnotherUsersLinkIsRefused",
     {{"log", "data/file.txt", Owner::Nobody}},
     "log",
     "refused: log is a link owned by user nobody; not followed"},
    {"AnotherUsersLinkBehindAnOwnLinkIsRefused",
     {{"log", "via/file.txt", Owner::Operator}, {"via", "data", Owner::Nobody}},
     "log",
     "refused: via is a link owned by user nobody; not followed"},
    {"AnotherUsersLinkInAnAbsoluteTargetIsRefused",
     {{"log", "@/via/file.txt", Owner::Operator}, {"via", "data", Owner::Nobody}},
     "log",
     "refused: @/via is a link owned by user nobody; not followed"},
    {"AnotherUsersLinkToAFolderOnTheWayIsRefused",
     {{"sub", "data", Owner::Nobody}},
     "sub/file.txt",
     "refused: sub is a link owned by user nobody; not followed"},
    {"ALoopOfOwnLinksEnds",
     {{"log", "loop", Owner::Operator}, {"loop", "log", Owner::Operator}},
     "log",
     "error: ELOOP"},
    {"AnOwnLinkThatLeadsNowhereIsMissing",
     {{"log", "data/none.txt", Owner::Operator}},
     "log",
     "error: ENOENT"},
    {"AnOwnLinkToAFifoIsNotOpened", {{"log", "data/fifo", Owner::Operator}}, "log", "error: ENXIO"},
    {"AnOwnLinkToAFolderIsNotOpened", {{"log", "data", Owner::Operator}}, "log", "error: EISDIR"},
    {"AFileOnTheWayIsNoFolder", {}, "data/file.txt/x", "error: ENOTDIR"},
};

class Walk : public testing::TestWithParam<std::tuple<WalkCase, bool>> {};

// The work folder, open to everyone as a shared one is: the operator's file data/file.txt (mode 0600) and
// FIFO data/fifo, and the case's links, each made by its owner.
TEST_P(Walk, FollowsOnlyLinksOfTheOperatorOrRoot) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as other users";
  const auto& [c, unprivileged] = GetParam();
  const uid_t operatorUid = unprivileged ? kOperator : 0;
  WorkDir dir;
  ::chmod(dir.path().c_str(), 0777);
  std::filesystem::create_directory("data");
  WriteBytes("data/file.txt", "the operator's\n");
  ASSERT_EQ(::mkfifo("data/fifo", 0600), 0);
  for (const char* entry : {"data", "data/file.txt", "data/fifo"})
    ASSERT_EQ(::chown(entry, operatorUid, operatorUid), 0);
  ::chmod("data/file.txt", 0600);
  for (const Link& link : c.links) {
    const uid_t owner = link.owner == Owner::Nobody ? kNobody : link.owner == Owner::Root ? 0 : operatorUid;
    ASSERT_TRUE(PlantLinkAs(owner, WithFolder(link.target, dir.path()), link.name)) << link.name;
    ASSERT_EQ(OwnerOf(link.name), owner);
  }
  const std::string name = c.open;
  EXPECT_EQ(ResultAs(operatorUid, [&] { return OpenAndRead(name); }), WithFolder(c.outcome, dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Walk, testing::Combine(testing::ValuesIn(kWalkCases), testing::Bool()),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "AsAnOperatorWhoIsNotRoot" : "AsRoot");
                         });

// Reading a script (or the log at start) through another user's link fails as a missing file's read
// does, with the reason beside the message, for root and for an operator who is not root; the file
// behind the link is the operator's, readable by the operator alone.
class ReadThroughALink : public testing::TestWithParam<bool> {};

TEST_P(ReadThroughALink, AnotherUsersLinkFailsTheReadWithItsReason) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as other users";
  const uid_t operatorUid = GetParam() ? kOperator : 0;
  WorkDir dir;
  ::chmod(dir.path().c_str(), 0777);
  WriteBytes("private.txt", "insert into T values (31337)\r\n");
  ASSERT_EQ(::chown("private.txt", operatorUid, operatorUid), 0);
  ::chmod("private.txt", 0600);
  ASSERT_TRUE(PlantLinkAs(kNobody, dir.file("private.txt"), "script.txt"));
  const std::string outcome = ResultAs(operatorUid, [] {
    try {
      TStringList lines;
      lines.LoadFromFile("script.txt");
      return "read " + std::to_string(lines.Count()) + " lines";
    } catch (const EFOpenError& error) {
      return std::string(error.Message()) + " | " + error.Reason();
    }
  });
  EXPECT_EQ(outcome, "Cannot open file script.txt | script.txt is a link owned by user nobody; not followed");
}

INSTANTIATE_TEST_SUITE_P(Operators, ReadThroughALink, testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "AsAnOperatorWhoIsNotRoot" : "AsRoot");
});

// The seam: a test's call between the steps of an open, set for the life of the object.
struct StepSwap {
  static inline int at = 0;    // the step at which `swap` runs, counted from 1
  static inline int seen = 0;  // steps met so far
  static inline std::function<void()> swap;
  static void Hook(std::string_view) {
    if (++seen == at) swap();
  }
  explicit StepSwap(int step, std::function<void()> what) {
    at = step;
    seen = 0;
    swap = std::move(what);
    work_folder::seam::SetStepHook(&Hook);
  }
  ~StepSwap() { work_folder::seam::SetStepHook(nullptr); }
  StepSwap(const StepSwap&) = delete;
  StepSwap& operator=(const StepSwap&) = delete;
};

struct SwapCase {
  const char* name;
  bool logIsOwnLink;  // logscripts.txt: the operator's link to store/log.txt, or a file of its own
  bool swapFolder;    // what nobody swaps: the folder store (for vault), or logscripts.txt itself
  bool journal;       // written by the log's append (AppendToLog); otherwise through a plain open
};
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwapAtEachStep : public testing::TestWithParam<SwapCase> {};

// However the folder changes between two steps of the open, an append never reaches the file nobody's
// link leads to: the open lands on the operator's own file, or fails.
TEST_P(SwapAtEachStep, NeverWritesThroughAPlantedLink) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
  const SwapCase& c = GetParam();
  int steps = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("swapped at step " + std::to_string(step));
    WorkDir dir;
    ::chmod(dir.path().c_str(), 0777);
    std::filesystem::create_directory("store");
    std::filesystem::create_directory("vault");
    ::chmod("store", 0777);
    WriteBytes("store/log.txt", "own\r\n");
    WriteBytes("vault/log.txt", "root's\r\n");
    ::chmod("vault/log.txt", 0600);
    WriteBytes("victim.txt", "root's\r\n");
    ::chmod("victim.txt", 0600);
    if (c.logIsOwnLink)
      ASSERT_EQ(::symlink("store/log.txt", "logscripts.txt"), 0);
    else
      WriteBytes("logscripts.txt", "own\r\n");
    const std::string vault = dir.file("vault");
    const std::string victim = dir.file("victim.txt");
    work_folder::Opened opened;
    {
      const StepSwap swap(step, [&] {
        if (c.swapFolder) {
          ASSERT_EQ(RunAs(kNobody, [] { return ::rename("store", "store.old") == 0 ? 0 : 1; }), 0);
          ASSERT_TRUE(PlantLinkAs(kNobody, vault, "store"));
        } else {
          ASSERT_TRUE(PlantLinkAs(kNobody, victim, "logscripts.txt"));
        }
      });
      if (c.journal) {
        if (AppendToLog("logscripts.txt", "entry\r\n", std::chrono::milliseconds(0), &opened.refusal) ==
            AppendOutcome::Written)
          opened.file = work_folder::Descriptor(::open("/dev/null", O_RDONLY));  // written
      } else {
        opened = work_folder::Open("logscripts.txt", O_WRONLY | O_APPEND);
      }
      steps = StepSwap::seen;
    }
    if (opened.file && !c.journal) {
      ASSERT_EQ(::write(opened.file.get(), "entry\r\n", 7), 7);
    }
    EXPECT_EQ(ReadBytes("vault/log.txt"), "root's\r\n");
    EXPECT_EQ(ReadBytes("victim.txt"), "root's\r\n");
    if (!opened.file) {
      EXPECT_NE(opened.refusal.find("owned by user nobody"), std::string::npos);
    }
    if (step > steps) break;  // the swap came after the last step: the open was undisturbed
    if (opened.file) {
      // Opened before the swap could matter: the entry is in the operator's file.
      const std::string own = c.logIsOwnLink && !c.swapFolder ? "store/log.txt"
                              : c.logIsOwnLink                ? "store.old/log.txt"
                                                              : "logscripts.txt";
      EXPECT_EQ(ReadBytes(own), "own\r\nentry\r\n");
    }
  }
  // A link of the operator's in the way: its look-up, its owner, its target, then those of the file.
  EXPECT_GE(steps, c.logIsOwnLink ? 6 : 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapAtEachStep,
                         testing::Values(SwapCase{"OwnLinkSwappedForAPlantedOne", true, false, false},
                                         SwapCase{"FolderBehindAnOwnLinkSwapped", true, true, false},
                                         SwapCase{"OwnFileSwappedForAPlantedLink", false, false, false},
                                         SwapCase{"JournalsOwnLinkSwappedForAPlantedOne", true, false, true},
                                         SwapCase{"JournalsFolderBehindAnOwnLinkSwapped", true, true, true},
                                         SwapCase{"JournalsOwnFileSwappedForAPlantedLink", false, false,
                                                  true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
