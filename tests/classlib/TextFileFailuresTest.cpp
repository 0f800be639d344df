// How reading and replacing a file fail, and that a failed save never damages the file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "LockHolder.h"
#include "TinyDisk.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/StringList.h"

using testing_support::LockHolder;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;

namespace {

template <typename E, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<nothing raised>";
}

TStringList ListOf(std::initializer_list<const char*> lines) {
  TStringList list;
  for (const char* line : lines) list.Add(line);
  return list;
}

std::size_t FilesIn(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(LoadFailure, NamesTheFileAsGiven) {
  WorkDir dir;
  TStringList list;
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("missing.txt"); }), "Cannot open file missing.txt");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("folder"); }), "Cannot open file folder");
}

TEST(LoadFailure, FileLockedForWritingByAnotherProgramCannotBeRead) {
  WorkDir dir;
  WriteBytes("held.txt", "a\r\n");
  TStringList list;
  {
    LockHolder writer("held.txt", LockHolder::Kind::Exclusive);
    EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("held.txt"); }), "Cannot open file held.txt");
  }
  // Other readers do not keep us out.
  LockHolder reader("held.txt", LockHolder::Kind::Shared);
  list.LoadFromFile("held.txt");
  EXPECT_EQ(list.Count(), 1);
}

TEST(SaveFailure, ReadOnlyFileIsRefusedAndKept) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  ::chmod("log.txt", 0444);
  EXPECT_EQ(MessageOf<EFCreateError>([] { ListOf({"new"}).SaveToFile("log.txt"); }), "Cannot create file log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "old\r\n");
  ::chmod("log.txt", 0644);
  ListOf({"new"}).SaveToFile("log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "new\r\n");
}

TEST(SaveFailure, FileHeldByAnotherProgramIsRefusedAndKept) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  {
    LockHolder reader("log.txt", LockHolder::Kind::Shared);
    EXPECT_EQ(MessageOf<EFCreateError>([] { ListOf({"new"}).SaveToFile("log.txt"); }),
              "Cannot create file log.txt");
    EXPECT_EQ(ReadBytes("log.txt"), "old\r\n");
  }
  ListOf({"new"}).SaveToFile("log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "new\r\n");
}

TEST(Save, KeepsThePermissionsAndLeavesNoTemporaryFile) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  ::chmod("log.txt", 0640);
  ListOf({"a", "b"}).SaveToFile("log.txt");
  struct stat st {};
  ASSERT_EQ(::stat("log.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn("."), 1u);
  EXPECT_EQ(ReadBytes("log.txt"), "a\r\nb\r\n");
}

TEST(Save, EmptyListWritesAnEmptyFile) {
  WorkDir dir;
  WriteBytes("log.txt", "old\r\n");
  TStringList().SaveToFile("log.txt");
  EXPECT_EQ(ReadBytes("log.txt"), "");
}

TEST(SaveFailure, DiskFullKeepsTheOldFileWholeAndALaterSaveWritesEverything) {
  WorkDir dir;
  testing_support::TinyDisk disk(dir.file("disk"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
  const std::string log = dir.file("disk/log.txt");
  const std::string filler = dir.file("disk/filler");
  const std::string old(20000, 'o');
  WriteBytes(log, old);
  WriteBytes(filler, std::string(30000, 'f'));
  TStringList list;
  for (int i = 0; i < 400; ++i) list.Add(std::string(60, 'x'));  // about 25 KB: more than is left
  EXPECT_EQ(MessageOf<EWriteError>([&] { list.SaveToFile(log); }), "Stream write error");
  EXPECT_EQ(ReadBytes(log), old);
  EXPECT_EQ(FilesIn(dir.file("disk")), 2u) << "the temporary file must be gone";
  std::filesystem::remove(filler);
  list.SaveToFile(log);
  EXPECT_EQ(ReadBytes(log), list.Text());
}

}  // namespace
