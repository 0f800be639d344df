// popravki-batch when one database's detach is slow: the first of three server databases answers its
// op_detach 7 s late (a relay holds it back), twelve embedded databases follow. The slow detach ends in
// the background while the next databases run; nothing it uses is freed under it, and no database leaves
// a thread or an open file behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
#include "OpcodeRelay.h"
#include "PrivateServer.h"
#include "WorkDir.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The process's threads, and its descriptors open on a database file of the test's (".gdb").
struct Counts {
  int threads = 0;
  int databases = 0;
};

Counts CountsOf(pid_t pid) {
  Counts counts;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (DIR* tasks = ::opendir((proc + "/task").c_str())) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++counts.threads;
    ::closedir(tasks);
  }
  if (DIR* fds = ::opendir((proc + "/fd").c_str())) {
    while (const dirent* entry = ::readdir(fds)) {
      char target[4096];
      const ssize_t n = ::readlink((proc + "/fd/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (n > 4 && std::string(target, std::size_t(n)).ends_with(".gdb")) ++counts.databases;
    }
    ::closedir(fds);
  }
  return counts;
}

TEST(SlowDetach, FinishesInTheBackgroundAndLeavesNothingBehindOverTheNextDatabases) {
  const WorkDir dir;
  PrivateServer server("tarnwheel", "WireCrypt = Disabled\n");
  OpcodeRelay relay(server.port(), kOpDetach, 7s);
  WriteBytes(dir.file("logscripts.txt"), "");
  WriteBytes(dir.file("fix.txt"), InsertLine(1) + "\r\n" + HeldLine() + "\r\n");
  std::vector<std::string> args{"--json", "--script", "fix.txt"};
  for (const char* name : {"s1.gdb", "s2.gdb", "s3.gdb"}) {
    CreateDatabase(dir.file(name), {"create table T (ID integer)", kUniqueIds});
    args.push_back("127.0.0.1/" + std::to_string(relay.port()) + ":" + dir.file(name));
  }
  for (int i = 1; i <= 12; ++i) {
    const std::string file = dir.file("e" + std::to_string(i) + ".gdb");
    CreateDatabase(file, {"create table T (ID integer)", kUniqueIds});
    args.push_back(file);
  }
  // The second and the last embedded database wait on the test's lock: the counts are read there.
  HeldLineLock second(dir.file("e2.gdb"));
  HeldLineLock last(dir.file("e12.gdb"));
  ChildProcess batch(POPRAVKI_BATCH, args, dir.path(), {{"ISC_PASSWORD", server.password()}},
                     dir.file("batch.out"));

  ASSERT_TRUE(WaitUntilHeldLineUnderWay(dir.file("e2.gdb"), {}, 60s)) << ReadBytes(dir.file("batch.out"));
  EXPECT_EQ(relay.Held(), 1) << "the first server database's detach was not held back";
  const Counts atSecond = CountsOf(batch.pid());
  second.Rollback();
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(dir.file("e12.gdb"), {}, 60s)) << ReadBytes(dir.file("batch.out"));
  const Counts atLast = CountsOf(batch.pid());
  last.Rollback();
  const std::optional<int> status = batch.WaitFor(60s);
  std::cout << "threads: " << atSecond.threads << " at the second embedded database, " << atLast.threads
            << " at the twelfth; database files open: " << atSecond.databases << ", " << atLast.databases
            << "\n";

  ASSERT_TRUE(status) << "the batch did not end";
  const std::string output = ReadBytes(dir.file("batch.out"));
  EXPECT_EQ(*status, 0) << output;
  EXPECT_EQ(relay.Passed(), 1) << "the slow detach never reached the server";
  // Only the database under way is open; at the second, the slow detach's thread may still be there.
  EXPECT_EQ(atSecond.databases, 1);
  EXPECT_EQ(atLast.databases, 1);
  EXPECT_LE(atLast.threads, atSecond.threads);
  for (const char* name : {"s1.gdb", "s2.gdb", "s3.gdb", "e1.gdb", "e2.gdb", "e12.gdb"})
    EXPECT_EQ(QueryValue(dir.file(name), "select count(*) from T"), "2") << name;
}

}  // namespace
