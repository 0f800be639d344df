// popravki-batch when one database's detach is slow: the first server database answers its op_detach
// 7 s late (a relay holds it back), twelve embedded databases follow. The slow detach ends in
// the background while the next databases run; nothing it uses is freed under it, and no database leaves
// a thread or an open file behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DelayingRelay.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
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
  const Login sysdba{"SYSDBA", server.password()};
  DelayingRelay relay(server.port(), 0us, HoldBack{kOpDetach, 7s});
  WriteBytes(dir.file("logscripts.txt"), "");
  WriteBytes(dir.file("fix.txt"), InsertLine(1) + "\r\n" + HeldLine() + "\r\n");
  // Two server databases through the relay (the first detach is held back), six embedded ones, a server
  // database whose statement the test holds, six more embedded ones, and another held one: the counts
  // are read while each held one waits.
  std::vector<std::string> names{"s1.gdb", "s2.gdb"};
  for (int i = 1; i <= 6; ++i) names.push_back("e" + std::to_string(i) + ".gdb");
  names.push_back("h1.gdb");
  for (int i = 7; i <= 12; ++i) names.push_back("e" + std::to_string(i) + ".gdb");
  names.push_back("h2.gdb");
  std::vector<std::string> args{"--json", "--script", "fix.txt"};
  const auto relayed = [&](const std::string& name) {
    return "127.0.0.1/" + std::to_string(relay.port()) + ":" + dir.file(name);
  };
  for (const std::string& name : names) {
    CreateDatabase(dir.file(name), {"create table T (ID integer)", kUniqueIds});
    args.push_back(name[0] == 's' ? relayed(name) : name[0] == 'h' ? server.Address(dir.file(name)) : name);
  }
  HeldLineLock first(server.Address(dir.file("h1.gdb")), sysdba);
  HeldLineLock second(server.Address(dir.file("h2.gdb")), sysdba);
  ChildProcess batch(POPRAVKI_BATCH, args, dir.path(), {{"ISC_PASSWORD", server.password()}},
                     dir.file("batch.out"));

  ASSERT_TRUE(WaitUntilHeldLineUnderWay(server.Address(dir.file("h1.gdb")), sysdba, 60s))
      << ReadBytes(dir.file("batch.out"));
  EXPECT_EQ(relay.Held(), 1) << "the first server database's detach was not held back";
  const Counts afterSix = CountsOf(batch.pid());
  // The held database goes on once the slow detach has returned and its connection is closed, so that
  // whatever the detach's thread does after it happens while the program still runs.
  ASSERT_TRUE(ChildProcess::WaitUntil(
      [&] { return relay.Passed() == 1 && !ConnectedToLoopbackPort(batch.pid(), relay.port()); }, 30s))
      << "the slow detach never ended";
  first.Rollback();
  ASSERT_TRUE(WaitUntilHeldLineUnderWay(server.Address(dir.file("h2.gdb")), sysdba, 60s))
      << ReadBytes(dir.file("batch.out"));
  const Counts afterTwelve = CountsOf(batch.pid());
  second.Rollback();
  const std::optional<int> status = batch.WaitFor(60s);
  std::cout << "threads: " << afterSix.threads << " after six embedded databases, " << afterTwelve.threads
            << " after twelve; their files open: " << afterSix.databases << ", " << afterTwelve.databases
            << "\n";

  ASSERT_TRUE(status) << "the batch did not end";
  EXPECT_EQ(*status, 0) << ReadBytes(dir.file("batch.out"));
  // Only the held server database is attached; at the first count the slow detach's thread may still
  // be there, never a thread of an embedded database.
  EXPECT_EQ(afterSix.databases, 0);
  EXPECT_EQ(afterTwelve.databases, 0);
  EXPECT_LE(afterTwelve.threads, afterSix.threads);
  for (const std::string& name : names)
    EXPECT_EQ(QueryValue(name[0] == 'e' ? dir.file(name) : server.Address(dir.file(name)),
                         "select count(*) from T", sysdba),
              "2")
        << name;
}

}  // namespace
