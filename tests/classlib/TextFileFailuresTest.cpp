// How reading a file and appending to the log fail, and that a failed append never damages the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "LockHolder.h"
#include "TestText.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/Journal.h"
#include "classlib/StringList.h"

using testing_support::FilesIn;
using testing_support::LockHolder;
using testing_support::MessageOf;
using testing_support::ModeRestorer;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;

namespace {

// A folder fails with the same class and text as a missing file. On POSIX systems a folder can be
// opened for reading, so a successful open alone does not show that the name can be loaded.
TEST(LoadFailure, NamesTheFileAsGiven) {
  WorkDir dir;
  TStringList list;
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("missing.txt"); }),
            "Cannot open file missing.txt");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("folder"); }), "Cannot open file folder");
}

TEST(LoadFailure, FileLockedForWritingByAnotherProgramCannotBeRead) {
  WorkDir dir;
  WriteBytes("held.txt", "a\r\n");
  TStringList list;
  {
    // The holder lives in this block only, so its exclusive lock is gone before the shared one is
    // taken below.
    LockHolder writer("held.txt", LockHolder::Kind::Exclusive);
    EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("held.txt"); }), "Cannot open file held.txt");
  }
  // Other readers do not keep us out.
  LockHolder reader("held.txt", LockHolder::Kind::Shared);
  list.LoadFromFile("held.txt");
  EXPECT_EQ(list.Count(), 1);
}

// The entries a journal of `fileName` made, each tried at once; then what Flush raised, or "".
std::string Appended(const std::string& fileName, const std::vector<std::string>& entries) {
  // The zero is the time limit handed to the journal, so tests that use this helper do not sit
  // through its default.
  TJournal journal(fileName, std::chrono::milliseconds(0));
  for (const std::string& entry : entries) journal.Add(entry);
  try {
    journal.Flush();
  } catch (const Exception& e) {
    // The text is returned instead of thrown, so a test can compare success and failure alike with
    // one string. An exception that does not derive from Exception still escapes and fails the
    // test.
    return e.Message();
  }
  return "";
}

TEST(AppendFailure, ReadOnlyFileIsRefusedAndKept) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  ::chmod("log.txt", 0444);
  TJournal journal("log.txt");
  journal.Add("new");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { journal.Flush(); }), "Cannot create file log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\n");
  ::chmod("log.txt", 0644);
  // Nothing is added again before this second Flush, so "new" can only come from the journal
  // itself: a failed Flush must keep its pending entries, and a later one must write them once.
  journal.Flush();
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\nnew\r\n");
}

TEST(Append, KeepsThePermissionsAndMakesNoOtherFile) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  ::chmod("log.txt", 0640);
  EXPECT_EQ(Appended("log.txt", {"a", "b"}), "");
  struct stat st {};
  ASSERT_EQ(::stat("log.txt", &st), 0);
  // The mask drops the file type, which st_mode holds as well, and keeps the permission bits with
  // setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn("."), 1u);
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\na\r\nb\r\n");
}

// The file is read-only, so an attempt to append would be reported as in the test above. The empty
// result therefore shows that no attempt was made, and "old" does not even gain a line break.
TEST(Append, NothingPendingTouchesNothing) {
  WorkDir dir;
  WriteBytes("log.txt", "old");
  ::chmod("log.txt", 0444);
  EXPECT_EQ(Appended("log.txt", {}), "");
  EXPECT_EQ(ReadBytes("log.txt"), "old");
}

// The mode bits of `path` itself (not of what a link leads to), or -1 when it does not exist.
int ModeOf(const std::string& path) {
  struct stat st {};
  // The mask keeps real modes from being negative, so -1 cannot be mistaken for one.
  return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

std::string LinkText(const std::string& link) {
  std::error_code error;
  // The overload with an error code does not throw, so a link that was replaced by a plain file
  // shows as "<no link>" in a comparison instead of ending the test with an exception.
  const auto target = std::filesystem::read_symlink(link, error);
  return error ? "<no link>" : target.string();
}

// A log kept in another folder, "store/log.txt", and reached through symbolic links.
struct LinkCase {
  const char* name;
  const char* saved;                                       // the name the list is saved to
  // "@" is needed because the path of the work folder is known only at run time, while the cases
  // are fixed beforehand.
  std::vector<std::pair<const char*, const char*>> links;  // link, what it holds ("@" for store's path)
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkedLog : public testing::TestWithParam<LinkCase> {
 protected:
  // The member dir is constructed before SetUp runs, so the relative names used here already lie
  // in the work folder.
  void SetUp() override {
    std::filesystem::create_directory("store");
    std::filesystem::create_directory("sub");
    WriteBytes("store/log.txt", "old\r\n");
    ::chmod("store/log.txt", 0640);
    for (const auto& [link, to] : GetParam().links) {
      const std::string target = std::string(to) == "@" ? dir.file("store/log.txt") : to;
      std::filesystem::create_symlink(target, link);
      // The target is kept after "@" was replaced, so the later comparison is with what the link
      // really holds.
      holds.emplace_back(link, target);
    }
  }
  // Every link still a link holding what it held.
  void ExpectLinksUnchanged() const {
    for (const auto& [link, target] : holds) EXPECT_EQ(LinkText(link), target) << link;
  }

  WorkDir dir;
  std::vector<std::pair<std::string, std::string>> holds;
};

// The counts catch a temporary file left in any of the three folders. In the last sum the 2 stands
// for "store" and "sub" themselves, and each link adds one, whichever folder it lies in: with
// sub/logscripts.txt it is 2 entries here and 1 in "sub".
TEST_P(LinkedLog, AppendsToTheFileItLeadsToAndStaysALink) {
  EXPECT_EQ(Appended(GetParam().saved, {"a", "b"}), "");
  EXPECT_EQ(ReadBytes("store/log.txt"), "old\r\na\r\nb\r\n");
  EXPECT_EQ(ModeOf("store/log.txt"), 0640);
  EXPECT_EQ(FilesIn("store"), 1u);
  ExpectLinksUnchanged();
  // Nothing new beside the links either.
  EXPECT_EQ(FilesIn(".") + FilesIn("sub"), 2u + GetParam().links.size());
}

// The last case tells whose folder a relative target counts from: "../store/log.txt" leads to the
// log only from "sub", where the link is, and from the work folder it would lead outside.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkedLog,
    testing::Values(LinkCase{"Relative", "logscripts.txt", {{"logscripts.txt", "store/log.txt"}}},
                    LinkCase{"Absolute", "logscripts.txt", {{"logscripts.txt", "@"}}},
                    LinkCase{"LinkToALink",
                             "logscripts.txt",
                             {{"middle.txt", "store/log.txt"}, {"logscripts.txt", "middle.txt"}}},
                    LinkCase{"RelativeToTheLinksFolder",
                             "sub/logscripts.txt",
                             {{"sub/logscripts.txt", "../store/log.txt"}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Where the text cannot go: each is refused as a read-only file is, and nothing changes anywhere.
struct RefusedCase {
  const char* name;
  const char* saved;
  const char* linkTo;  // what "logscripts.txt" holds, or null for no link
  mode_t storeMode;    // of the folder "store"
  mode_t fileMode;     // of "store/log.txt"
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedAppend : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAppend, GivesCannotCreateFileAndChangesNothing) {
  const RefusedCase& c = GetParam();
  WorkDir dir;
  std::filesystem::create_directory("store");
  WriteBytes("store/log.txt", "old\r\n");
  // The log and the link are made before the modes are set, since a folder of mode 0555 would no
  // longer take a new file.
  if (c.linkTo) std::filesystem::create_symlink(c.linkTo, "logscripts.txt");
  ::chmod("store/log.txt", c.fileMode);
  ::chmod("store", c.storeMode);
  // Declared after dir and so destroyed before it, also when the test ends early.
  const ModeRestorer restore("store", 0755);

  // The message must give the name the caller used, not the one a link leads to.
  EXPECT_EQ(Appended(c.saved, {"new"}), std::string("Cannot create file ") + c.saved);
  EXPECT_EQ(ReadBytes("store/log.txt"), "old\r\n");
  EXPECT_EQ(ModeOf("store/log.txt"), int(c.fileMode));
  ::chmod("store", 0755);
  EXPECT_EQ(FilesIn("store"), 1u);
  if (c.linkTo) {
    EXPECT_EQ(LinkText("logscripts.txt"), c.linkTo);
  }
  // The folder "store" is one entry and the link, if there is one, the second; a dangling link
  // counts too.
  EXPECT_EQ(FilesIn("."), c.linkTo ? 2u : 1u);
}

// A link is never a way to create a file: the dangling one is refused although "store" is writable
// and could take none.txt. The same name without a link is refused only for the folder's mode.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedAppend,
    testing::Values(
        RefusedCase{"DanglingLink", "logscripts.txt", "store/none.txt", 0755, 0644},
        RefusedCase{"LinkIntoAMissingFolder", "logscripts.txt", "gone/log.txt", 0755, 0644},
        RefusedCase{"LinkToAReadOnlyFile", "logscripts.txt", "store/log.txt", 0755, 0444},
        RefusedCase{"LinkToAReadOnlyFileInAnUnwritableFolder", "logscripts.txt", "store/log.txt", 0555, 0444},
        RefusedCase{"NewFileInAnUnwritableFolder", "store/new.txt", nullptr, 0555, 0644},
        RefusedCase{"LinkToANewFileInAnUnwritableFolder", "logscripts.txt", "store/new.txt", 0555, 0644}),
    [](const auto& row) { return std::string(row.param.name); });

// Kept where the process may set them: root here, as in CI.
TEST(Append, KeepsOwnerAndGroupOfTheFileAndOfALinksTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner; not run";
  WorkDir dir;
  std::filesystem::create_directory("store");
  for (const char* name : {"plain.txt", "store/log.txt"}) {
    WriteBytes(name, "old\r\n");
    // Ids that differ from root's, so a file made anew by this process would show by its owner.
    ASSERT_EQ(::chown(name, 4321, 4322), 0);
    ::chmod(name, 0620);
  }
  std::filesystem::create_symlink("store/log.txt", "logscripts.txt");
  // Appended to through the link but checked below under the real name, since the owner and mode
  // that matter are the target's.
  for (const char* name : {"plain.txt", "logscripts.txt"}) EXPECT_EQ(Appended(name, {"new"}), "");
  for (const char* name : {"plain.txt", "store/log.txt"}) {
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    EXPECT_EQ(st.st_uid, 4321u) << name;
    EXPECT_EQ(st.st_gid, 4322u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0620u) << name;
    EXPECT_EQ(ReadBytes(name), "old\r\nnew\r\n");
  }
}

// A new file's mode is 0666 less the umask; an existing file keeps its own whatever the umask.
struct ModeCase {
  const char* name;
  mode_t umask;
  // An int and not a mode_t, so that -1 can stand for no file; 0 would be a valid mode.
  int existing;  // the old file's mode, or -1 for none
  int expected;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AppendedMode : public testing::TestWithParam<ModeCase> {
 protected:
  // The umask belongs to the whole process, so the old one is kept here and put back in TearDown;
  // otherwise each case would change the modes of files made by later tests. It is set before the
  // test body runs, so the work folder is made under it too.
  void SetUp() override { previous_ = ::umask(GetParam().umask); }
  void TearDown() override { ::umask(previous_); }

 private:
  mode_t previous_ = 0;
};

TEST_P(AppendedMode, FollowsTheUmaskOnlyForANewFile) {
  const ModeCase& c = GetParam();
  WorkDir dir;
  // The umask also trims the file made here, so its mode is set explicitly afterwards; chmod
  // ignores the umask, and 0666 under 077 stays 0666.
  if (c.existing >= 0) {
    WriteBytes("log.txt", "old\r\n");
    ::chmod("log.txt", mode_t(c.existing));
  }
  EXPECT_EQ(Appended("log.txt", {"new"}), "");
  EXPECT_EQ(ModeOf("log.txt"), c.expected);
  EXPECT_EQ(ReadBytes("log.txt"), c.existing >= 0 ? "old\r\nnew\r\n" : "new\r\n");
  // The umask can be read only by setting it: the call returns the previous value, and passing the
  // same value again changes nothing.
  EXPECT_EQ(::umask(c.umask), c.umask) << "the append left the umask as it found it";
}

// The umask's bits are taken out of 0666: under 027 the group loses write and the others lose
// everything, which gives 0640. The existing files have modes that the umask would have changed or
// that differ from what a new file would get, so a file made anew would be noticed.
INSTANTIATE_TEST_SUITE_P(Modes, AppendedMode,
                         testing::Values(ModeCase{"NewUnder022", 022, -1, 0644},
                                         ModeCase{"NewUnder027", 027, -1, 0640},
                                         ModeCase{"NewUnder077", 077, -1, 0600},
                                         ModeCase{"NewUnder000", 0, -1, 0666},
                                         ModeCase{"Existing0666Under077", 077, 0666, 0666},
                                         ModeCase{"Existing0604Under022", 022, 0604, 0604},
                                         ModeCase{"Existing0600Under000", 0, 0600, 0600}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
