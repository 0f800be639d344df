// How an entry reaches the log file: after the bytes the file holds, which are never written again, so
// the file stays the same file with its owner, mode and every link to it, wherever it is and whatever
// it held. A folder of mode 0555 takes no file even for root, so each case runs here as it would for an
// ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LockHolder.h"
#include "TestText.h"
#include "TinyDisk.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/Journal.h"

using testing_support::FilesIn;
using testing_support::MessageOf;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

struct AppendCase {
  const char* name;
  std::string old;                   // what "store/log.txt" holds before
  std::vector<std::string> entries;  // made one after another
  mode_t folderMode;                 // of "store"
  bool throughLink;                  // made through "logscripts.txt", a symbolic link to "store/log.txt"
  std::string expected;              // what "store/log.txt" holds afterwards
};
void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class AppendRule : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendRule, AddsTheEntriesAfterEveryOldByteOfTheSameFile) {
  const AppendCase& c = GetParam();
  WorkDir dir;
  std::filesystem::create_directory("store");
  WriteBytes("store/log.txt", c.old);
  ::chmod("store/log.txt", 0646);
  // A second name of the same file: it sees every entry.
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
    TJournal journal(c.throughLink ? "logscripts.txt" : "store/log.txt");
    for (const std::string& entry : c.entries) journal.Add(entry);
    EXPECT_TRUE(journal.Pending().empty());
    journal.Flush();
  }

  EXPECT_EQ(ReadBytes("store/log.txt"), c.expected);
  const struct stat after = StatOf("store/log.txt");
  EXPECT_EQ(after.st_mode & 07777, 0646u);
  if (root) {
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
  }
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadBytes("store/twin.txt"), c.expected);
  EXPECT_EQ(FilesIn("store"), 2u) << "no other file is made";
  if (c.throughLink) {
    EXPECT_EQ(std::filesystem::read_symlink("logscripts.txt"), "store/log.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendRule,
    testing::Values(
        AppendCase{"AfterTheOldLines", "a\r\nb\r\n", {"c", "d"}, 0755, false, "a\r\nb\r\nc\r\nd\r\n"},
        AppendCase{"InAFolderThatTakesNoFile", "a\r\n", {"b"}, 0555, false, "a\r\nb\r\n"},
        AppendCase{"ThroughALinkIntoAFolderThatTakesNoFile", "a\r\n", {"b"}, 0555, true, "a\r\nb\r\n"},
        AppendCase{"ToAnEmptyFile", "", {"a"}, 0555, false, "a\r\n"},
        AppendCase{"AnotherWritersLinesStay",
                   "x from elsewhere\r\n",
                   {"a"},
                   0755,
                   false,
                   "x from elsewhere\r\na\r\n"},
        AppendCase{"LfBreaksStay", "a\nb\n", {"c"}, 0755, true, "a\nb\nc\r\n"},
        AppendCase{"ALoneCrIsABreak", "a\r", {"c"}, 0755, false, "a\rc\r\n"},
        AppendCase{"NoFinalBreakGainsCrLfFirst", "a\nb", {"c", "d"}, 0755, false, "a\nb\r\nc\r\nd\r\n"},
        AppendCase{"NulAndTheBytesAfterItStay",
                   "a\r\n\0after-nul\r\n"s,
                   {"d"},
                   0755,
                   false,
                   "a\r\n\0after-nul\r\nd\r\n"s},
        AppendCase{"EndingInNulGainsCrLfFirst", "a\0"s, {"d"}, 0555, false, "a\0\r\nd\r\n"s},
        // Entry 6 ends in the failed statement's CR LF: written unchanged, then CR LF.
        AppendCase{"AnEntryHoldingCrLfIsWrittenUnchanged",
                   "",
                   {"failed: x\r\n", "next"},
                   0755,
                   false,
                   "failed: x\r\n\r\nnext\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A full disk leaves the file as it was, byte for byte, and the entries pending; with room again the
// next Flush writes them all, in order.
TEST(AppendOnAFullDisk, KeepsEveryOldByteAndALaterFlushWritesEveryEntry) {
  WorkDir dir;
  testing_support::TinyDisk disk(dir.file("disk"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
  const std::string log = dir.file("disk/log.txt");
  const std::string filler = dir.file("disk/filler");
  const std::string old = std::string(20000, 'o') + "\n" + std::string(100, 'p');  // no final break
  WriteBytes(log, old);
  WriteBytes(filler, std::string(30000, 'f'));
  TJournal journal(log);
  const std::string big(25000, 'x');  // more than is left
  journal.Add("first");
  journal.Add(big);
  journal.Add("third");
  EXPECT_EQ(MessageOf<EWriteError>([&] { journal.Flush(); }), "Stream write error");
  EXPECT_EQ(ReadBytes(log), old + "\r\nfirst\r\n") << "the first entry had room";
  EXPECT_EQ(journal.Pending(), (std::vector<AnsiString>{big, "third"}));
  std::filesystem::remove(filler);
  journal.Flush();
  EXPECT_EQ(ReadBytes(log), old + "\r\nfirst\r\n" + big + "\r\nthird\r\n");
  EXPECT_TRUE(journal.Pending().empty());
}

// A folder with the sticky bit (as /tmp, or a shared work folder so set up) lets nobody but a file's
// owner rename or remove it; appending to another owner's writable file needs neither.
TEST(AppendInAStickyFolder, WritesToAnotherOwnersWritableFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as another user than the file's owner";
  WorkDir dir;
  ::chmod(dir.path().c_str(), 0755);  // the other user must reach the folder
  std::filesystem::create_directory("shared");
  ::chmod("shared", 01777);
  WriteBytes("shared/log.txt", "old\n");
  ASSERT_EQ(::chown("shared/log.txt", 4321, 4322), 0);
  ::chmod("shared/log.txt", 0666);
  const ino_t inode = StatOf("shared/log.txt").st_ino;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Written by a user who neither owns the file nor the folder.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    TJournal journal("shared/log.txt");
    journal.Add("new");
    ::_exit(journal.Pending().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the entry was refused";
  EXPECT_EQ(ReadBytes("shared/log.txt"), "old\nnew\r\n");
  EXPECT_EQ(StatOf("shared/log.txt").st_ino, inode);
  EXPECT_EQ(StatOf("shared/log.txt").st_uid, uid_t(4321));
  EXPECT_EQ(FilesIn("shared"), 1u);
}

// Whether this process holds a descriptor of `path`: the journal has it open.
bool HoldsOpen(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

// Another writer holds the file locked: the entry waits for the lock within the wait it is given, and
// past it stays pending and goes first with the next entry.
TEST(AppendLock, AnEntryWaitsForTheLockAndOnePastTheWaitStaysPending) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  {
    TJournal impatient("log.txt", 0ms);
    testing_support::LockHolder other("log.txt", testing_support::LockHolder::Kind::Shared);
    impatient.Add("one");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { impatient.Flush(); }), "Cannot create file log.txt");
    EXPECT_EQ(ReadBytes("log.txt"), "old\r\n");
    other.Release();
    impatient.Add("two");
    EXPECT_EQ(ReadBytes("log.txt"), "old\r\none\r\ntwo\r\n");
  }
  TJournal patient("log.txt", 1h);
  testing_support::LockHolder other("log.txt", testing_support::LockHolder::Kind::Exclusive);
  std::thread writer([&] { patient.Add("three"); });
  const std::string log = dir.file("log.txt");
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!HoldsOpen(log) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_TRUE(HoldsOpen(log)) << "the entry never opened the file";
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\none\r\ntwo\r\n") << "written under another's lock";
  other.Release();
  writer.join();
  EXPECT_TRUE(patient.Pending().empty());
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\none\r\ntwo\r\nthree\r\n");
}

// A log removed during the session is made again by the next entry, as a new file is: 0666 less the
// umask. One that was read-only is refused until it may be written, and then gets every pending entry.
TEST(AppendToAMissingOrReadOnlyLog, MakesItAgainOrWaitsUntilItMayBeWritten) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  const mode_t saved = ::umask(027);
  TJournal journal("log.txt");
  journal.Add("one");
  std::filesystem::remove("log.txt");
  journal.Add("two");
  ::umask(saved);
  EXPECT_EQ(ReadBytes("log.txt"), "two\r\n");
  EXPECT_EQ(StatOf("log.txt").st_mode & 07777, 0640u);
  ::chmod("log.txt", 0444);
  journal.Add("three");
  journal.Add("four");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { journal.Flush(); }), "Cannot create file log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "two\r\n");
  ::chmod("log.txt", 0644);
  journal.Flush();
  EXPECT_EQ(ReadBytes("log.txt"), "two\r\nthree\r\nfour\r\n");
  EXPECT_EQ(testing_support::Lines(journal.Entries()),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

}  // namespace
