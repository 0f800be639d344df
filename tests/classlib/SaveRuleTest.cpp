// Which way a save writes the file, and the exact bytes it leaves: appended to when the file holds what
// the new text begins with, replaced through a temporary file where its folder takes one, rewritten in
// place where it does not. A folder of mode 0555 takes no file even for root, so each case runs here as
// it would for an ordinary user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TestText.h"
#include "TinyDisk.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/StringList.h"

using testing_support::FilesIn;
using testing_support::ListOf;
using testing_support::MessageOf;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;

namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

enum class Way { Appended, Replaced, RewrittenInPlace };

struct SaveCase {
  const char* name;
  const char* old;                 // what "store/log.txt" holds before the save
  std::vector<std::string> lines;  // what is saved
  mode_t folderMode;               // of "store"
  bool throughLink;                // saved as "logscripts.txt", a symbolic link to "store/log.txt"
  Way way;
  const char* expected;  // what "store/log.txt" holds afterwards
};
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SaveRule : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveRule, WritesTheExactBytesTheWayTheFileAndFolderAllow) {
  const SaveCase& c = GetParam();
  WorkDir dir;
  std::filesystem::create_directory("store");
  WriteBytes("store/log.txt", c.old);
  ::chmod("store/log.txt", 0646);
  // A second name of the same file: a save that keeps the file keeps it, one that replaces it does not.
  ASSERT_EQ(::link("store/log.txt", "store/twin.txt"), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("store/log.txt", 4321, 4322), 0);
  }
  if (c.throughLink) std::filesystem::create_symlink("store/log.txt", "logscripts.txt");
  const struct stat before = StatOf("store/log.txt");
  {
    ::chmod("store", c.folderMode);
    const testing_support::ModeRestorer open("store", 0755);
    ListOf(c.lines).SaveToFile(c.throughLink ? "logscripts.txt" : "store/log.txt");
  }

  EXPECT_EQ(ReadBytes("store/log.txt"), c.expected);
  const struct stat after = StatOf("store/log.txt");
  EXPECT_EQ(after.st_mode & 07777, 0646u);
  if (root) {
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
  }
  const bool sameFile = after.st_ino == before.st_ino;
  EXPECT_EQ(sameFile, c.way != Way::Replaced);
  EXPECT_EQ(ReadBytes("store/twin.txt"), c.way == Way::Replaced ? c.old : c.expected);
  EXPECT_EQ(FilesIn("store"), 2u) << "no temporary file is left";
  if (c.throughLink) {
    EXPECT_EQ(std::filesystem::read_symlink("logscripts.txt"), "store/log.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRule,
    testing::Values(
        // The usual case: a log saved again after lines were added to what was loaded.
        SaveCase{"AppendsToTheLoadedLines",
                 "a\r\nb\r\n",
                 {"a", "b", "c"},
                 0755,
                 false,
                 Way::Appended,
                 "a\r\nb\r\nc\r\n"},
        SaveCase{
            "AppendsInAFolderThatTakesNoFile", "a\r\n", {"a", "b"}, 0555, false, Way::Appended, "a\r\nb\r\n"},
        SaveCase{"AppendsThroughALinkIntoAFolderThatTakesNoFile",
                 "a\r\n",
                 {"a", "b"},
                 0555,
                 true,
                 Way::Appended,
                 "a\r\nb\r\n"},
        SaveCase{"AppendsToAnEmptyFile", "", {"a"}, 0555, false, Way::Appended, "a\r\n"},
        SaveCase{"AppendsNothingWhenNothingWasAdded", "a\r\n", {"a"}, 0555, false, Way::Appended, "a\r\n"},
        // The file is not what the text begins with: changed by another program, or loaded from other
        // line breaks, or longer than the text.
        SaveCase{"ReplacesAFileChangedSinceLoading",
                 "x\r\n",
                 {"a", "b"},
                 0755,
                 false,
                 Way::Replaced,
                 "a\r\nb\r\n"},
        SaveCase{"ReplacesALogOfOtherLineBreaks",
                 "a\nb",
                 {"a", "b", "c"},
                 0755,
                 false,
                 Way::Replaced,
                 "a\r\nb\r\nc\r\n"},
        SaveCase{"ReplacesAFileLongerThanTheText", "a\r\nb\r\n", {"a"}, 0755, true, Way::Replaced, "a\r\n"},
        SaveCase{"RewritesInPlaceLongerInAFolderThatTakesNoFile",
                 "x\r\n",
                 {"a", "b"},
                 0555,
                 false,
                 Way::RewrittenInPlace,
                 "a\r\nb\r\n"},
        SaveCase{"RewritesInPlaceShorterInAFolderThatTakesNoFile",
                 "old text\r\nmore\r\n",
                 {"a"},
                 0555,
                 false,
                 Way::RewrittenInPlace,
                 "a\r\n"},
        SaveCase{"RewritesInPlaceThroughALink",
                 "a\nb",
                 {"a", "b"},
                 0555,
                 true,
                 Way::RewrittenInPlace,
                 "a\r\nb\r\n"},
        SaveCase{"RewritesInPlaceToAnEmptyFile", "old\r\n", {}, 0555, false, Way::RewrittenInPlace, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A full disk is met before any old byte changes, on the two ways that write into the file itself; the
// next save, with room again, writes everything.
struct FullDiskCase {
  const char* name;
  bool appended;  // the file holds what the text begins with; otherwise it differs
};
void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, KeepsEveryOldByteAndALaterSaveWritesEverything) {
  WorkDir dir;
  testing_support::TinyDisk disk(dir.file("disk"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
  const std::string folder = dir.file("disk/store");
  std::filesystem::create_directory(folder);
  const std::string log = folder + "/log.txt";
  const std::string filler = dir.file("disk/filler");
  const std::string first(20000, GetParam().appended ? 'a' : 'o');
  WriteBytes(log, first + "\r\n");
  WriteBytes(filler, std::string(30000, 'f'));
  std::vector<std::string> lines{std::string(20000, 'a')};
  for (int i = 0; i < 400; ++i) lines.push_back(std::string(60, 'x'));  // about 25 KB: more than is left
  const TStringList list = ListOf(lines);
  {
    ::chmod(folder.c_str(), 0555);
    const testing_support::ModeRestorer open(folder, 0755);
    EXPECT_EQ(MessageOf<EWriteError>([&] { list.SaveToFile(log); }), "Stream write error");
  }
  EXPECT_EQ(ReadBytes(log), first + "\r\n");
  EXPECT_EQ(std::size_t(StatOf(log).st_size), first.size() + 2);
  std::filesystem::remove(filler);
  {
    ::chmod(folder.c_str(), 0555);
    const testing_support::ModeRestorer open(folder, 0755);
    list.SaveToFile(log);
  }
  EXPECT_EQ(ReadBytes(log), list.Text());
}

INSTANTIATE_TEST_SUITE_P(Ways, FullDisk,
                         testing::Values(FullDiskCase{"Appending", true},
                                         FullDiskCase{"RewritingInPlace", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A folder with the sticky bit (as /tmp, or a shared work folder so set up) lets nobody but a file's
// owner rename over it, however writable the file is: the save is made in place instead of refused.
TEST(SaveInAStickyFolder, WritesAnotherOwnersWritableFileInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user than the file's owner";
  WorkDir dir;
  ::chmod(dir.path().c_str(), 0755);  // the other user must reach the folder
  std::filesystem::create_directory("shared");
  ::chmod("shared", 01777);
  WriteBytes("shared/log.txt", "old\n");  // line ends of another kind: not where the new text begins
  ASSERT_EQ(::chown("shared/log.txt", 4321, 4322), 0);
  ::chmod("shared/log.txt", 0666);
  const ino_t inode = StatOf("shared/log.txt").st_ino;
  const TStringList list = ListOf({"old", "new"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Saved by a user who neither owns the file nor the folder.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    try {
      list.SaveToFile("shared/log.txt");
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was refused";
  EXPECT_EQ(ReadBytes("shared/log.txt"), "old\r\nnew\r\n");
  EXPECT_EQ(StatOf("shared/log.txt").st_ino, inode);
  EXPECT_EQ(StatOf("shared/log.txt").st_uid, uid_t(4321));
  EXPECT_EQ(FilesIn("shared"), 1u) << "a temporary file was left";
}

}  // namespace
