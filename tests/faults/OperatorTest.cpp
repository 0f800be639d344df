// The program run by an operator who is not root (`nobody`), in a work folder of the operator's own, as
// its own process: a local database file opens for members of the group firebird, which the engine's
// lock folder belongs to, and for others fails as any failing line does, with the folder and the remedy
// on standard error; a server name needs no lock folder; the log's permission bits are the operator's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>

#include "ChildProcess.h"
#include "Operator.h"
#include "PrivateServer.h"
#include "WorkDir.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Operator;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Groups = Operator::Groups;

// «Загружаем файл: script.txt» and «Ошибка выполнения запроса:  », Windows-1251.
const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: script.txt\r\n";
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";
const std::string kLine1 = "insert into T (ID) values (1)";
const std::string kLine2 = "insert into NO_SUCH_TABLE (ID) values (2)";

// A clock that reads 9 January 2027 when the program starts (the date line is then a literal); the
// program's monotonic clock stays the machine's.
std::map<std::string, std::string> FixedDate() {
  return {{"LD_PRELOAD", POPRAVKI_FAKETIME},
          {"FAKETIME", "@2027-01-09 10:00:00"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}
constexpr const char* kDateLine = "9 Jan 2027\r\n";

// Runs `statements` with isql-fb, as root, in a process of its own, and returns what it printed. This
// test process never loads the embedded engine itself: the engines at work are the operator's.
std::string Isql(const std::string& statements) {
  const testing_support::WorkDir scratch;
  WriteBytes(scratch.file("input.sql"), statements);
  ChildProcess isql("/usr/bin/isql-fb", {"-q", "-i", scratch.file("input.sql")}, scratch.path(),
                    {{"LC_ALL", "C.UTF-8"}, {"FIREBIRD_LOCK", ""}}, scratch.file("isql.txt"));
  EXPECT_EQ(isql.WaitFor(60s), std::optional<int>(0));
  return ReadBytes(scratch.file("isql.txt"));
}

void CreateDatabase(const std::string& path) {
  Isql("create database '" + path + "' user 'SYSDBA';\ncreate table T (ID integer);\ncommit;\n");
}

// The rows of T, as isql counts them.
std::string Rows(const std::string& path) {
  const std::string out =
      Isql("connect '" + path + "' user 'SYSDBA';\nset heading off;\nselect 'rows=' || count(*) from T;\n");
  const std::size_t at = out.find("rows=");
  if (at == std::string::npos) return "<no count: " + out + ">";
  const std::size_t end = out.find_first_of(" \n", at);
  return out.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

class OperatorTest {
 protected:
  void Prepare() {
    if (const std::string why = Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    op_.emplace();
  }

  // The program, as the operator, in `folder`, with `env` over the operator's environment.
  std::unique_ptr<ChildProcess> Start(const std::string& binary, const std::vector<std::string>& args,
                                      const std::string& folder, Groups groups,
                                      std::map<std::string, std::string> env) {
    for (auto& [name, value] : op_->Environment()) env.emplace(name, value);
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    env.emplace("LC_ALL", "C.UTF-8");
    // The clock is the operator's only: libfaketime's shared state, made by a process that is still
    // root, would be closed to the program.
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& [name, value] : FixedDate()) argv.push_back(name + "=" + value);
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(op_->Binary(), op_->Arguments(argv, groups), folder, env,
                                          output_.file("output.txt"));
  }
  std::string Output() const {
    const std::string file = output_.file("output.txt");
    return testing_support::FileExists(file) ? ReadBytes(file) : std::string();
  }

  testing_support::WorkDir output_;  // standard output and error, outside the operator's folder
  std::optional<Operator> op_;
};

// ---------------------------------------------------------------------------------------------------------
// The database: a local file through the embedded engine, with or without the group, the lock folder the
// system's or one of the test's own; or the same file through a server.

enum class Lock { TestsOwn, System };
enum class Reach { LocalFile, Server };

// The three ways to a first connect: the run's first statement ("-2"), the check query ("-1"), and the
// open-database command's connection routine.
enum class Command { FirstStatement, CheckQuery, Connect };

struct OpenCase {
  const char* name;
  Groups groups;
  Lock lock;
  Reach reach;
  Command command;
  enum Outcome { Opens, LockFolderRefused, FileRefused } outcome;
};
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OperatorOpens : public OperatorTest, public testing::TestWithParam<OpenCase> {};

// The script's first line inserts a row; its second names a table that does not exist, so a run that
// reached the database stops there, reported on standard error as line 2. A refused connect is reported
// as the failure of whatever made it, with the remedy after it. Either way a box then waits, until
// SIGTERM saves the log.
TEST_P(OperatorOpens, DefaultDatabaseOpensForTheGroupAndOtherwiseTheRemedyIsOnStandardError) {
  const OpenCase& c = GetParam();
  Prepare();
  if (!op_) return;
  if (c.lock == Lock::System && !testing_support::SystemLockFolderIsTheGroups())
    GTEST_SKIP() << "/tmp/firebird is not firebird:firebird 0770 here; the test never changes it";

  testing_support::WorkDir work;
  const std::string database = work.file("database.gdb");
  CreateDatabase(database);
  WriteBytes("script.txt", kLine1 + "\r\n" + kLine2 + "\r\n");
  WriteBytes("script1.txt", kLine1 + "\r\n" + kLine2 + "\r\n");
  WriteBytes("logscripts.txt", "");
  op_->Own(work.path());
  ::chmod(database.c_str(), 0660);
  if (c.outcome == OpenCase::FileRefused) ::chown(database.c_str(), 0, 0);  // root's, the operator may not

  std::optional<testing_support::FirebirdLockFolder> ownLock;
  std::optional<testing_support::PrivateServer> server;
  std::map<std::string, std::string> env;
  std::string lockFolder = "/tmp/firebird";
  if (c.lock == Lock::TestsOwn) {
    ownLock.emplace();
    lockFolder = ownLock->path();
    env["FIREBIRD_LOCK"] = lockFolder;
  } else {
    env["FIREBIRD_LOCK"] = "";  // removed: the engine's default
  }
  std::string name = "database.gdb";
  if (c.reach == Reach::Server) {
    server.emplace();
    name = server->Address(database);
  }
  const char* command = c.command == Command::Connect      ? "connect"
                        : c.command == Command::CheckQuery ? "-1"
                                                           : "-2";

  const std::string remedy =
      "run_at_start: local database files need access to " + lockFolder +
      ": add yourself to the group firebird (sudo adduser nobody firebird) and log in again; or use a server "
      "name\n";
  const std::string secondLine = "run_at_start: script.txt, line 2: " + kLine2 + ": ";
  // The last line the case writes before its box shows.
  const std::string firstLine = "run_at_start: script.txt, line 1: " + kLine1 + ": ";
  const std::string awaited = c.outcome == OpenCase::Opens               ? secondLine
                              : c.outcome == OpenCase::LockFolderRefused ? remedy
                                                                         : firstLine;
  const auto program = Start(POPRAVKI_RUN_AT_START, {name, command}, work.path(), c.groups, env);
  const bool reported = ChildProcess::WaitUntil(
      [&] {
        const std::string out = Output();
        const std::size_t at = out.find(awaited);
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
      },
      30s);
  program->Signal(SIGTERM);
  const auto status = program->WaitFor(30s);
  const std::string out = Output();
  ASSERT_TRUE(reported) << out;
  ASSERT_EQ(status, std::optional<int>(0)) << out;

  const std::string log = ReadBytes("logscripts.txt");
  if (c.outcome == OpenCase::Opens) {
    EXPECT_EQ(out.find("need access to"), std::string::npos) << out;
    EXPECT_EQ(log, kDateLine + kLoading + kFailed + kLine2 + "\r\n\r\n");
  } else if (c.outcome == OpenCase::FileRefused) {
    // The engine's own I/O error; the lock folder was not the cause, so no remedy is offered.
    EXPECT_NE(out.find(firstLine + "I/O error during \"open\" operation for file"), std::string::npos) << out;
    EXPECT_EQ(out.find("need access to"), std::string::npos) << out;
    EXPECT_EQ(log, kDateLine + kLoading + kFailed + kLine1 + "\r\n\r\n");
  } else {
    const std::string refusal =
        "operating system directive access failed; Permission denied; " + lockFolder + "/\n";
    switch (c.command) {
      case Command::FirstStatement:
        EXPECT_NE(out.find("run_at_start: script.txt, line 1: " + kLine1 + ": " + refusal + remedy),
                  std::string::npos)
            << out;
        // The box and the log are those of any failing line.
        EXPECT_EQ(log, kDateLine + kLoading + kFailed + kLine1 + "\r\n\r\n");
        break;
      case Command::CheckQuery:
        EXPECT_NE(out.find("run_at_start: check query: select * from N_POPR where KOD_UNIV like 'У-%' or "
                           "KOD_UNIV like 'М-%' or KOD_UNIV like 'Р-%' or KOD_UNIV like 'П-%': " +
                           refusal + remedy),
                  std::string::npos)
            << out;
        EXPECT_EQ(log, kDateLine);
        break;
      case Command::Connect:
        EXPECT_NE(out.find("run_at_start: connect to database.gdb: " + refusal + remedy), std::string::npos)
            << out;
        // «Ошибка соединения с базой: database.gdb»
        EXPECT_EQ(
            log,
            kDateLine + std::string("\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 "
                                    "\xE1\xE0\xE7\xEE\xE9: database.gdb\r\n"));
        break;
    }
  }
  EXPECT_EQ(Rows(database), c.outcome == OpenCase::Opens ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(
    Operators, OperatorOpens,
    testing::Values(OpenCase{"OutsideTheGroup", Groups::None, Lock::TestsOwn, Reach::LocalFile,
                             Command::FirstStatement, OpenCase::LockFolderRefused},
                    OpenCase{"OutsideTheGroupCheckQuery", Groups::None, Lock::TestsOwn, Reach::LocalFile,
                             Command::CheckQuery, OpenCase::LockFolderRefused},
                    OpenCase{"OutsideTheGroupOpenDatabase", Groups::None, Lock::TestsOwn, Reach::LocalFile,
                             Command::Connect, OpenCase::LockFolderRefused},
                    OpenCase{"OutsideTheGroupSystemLockFolder", Groups::None, Lock::System, Reach::LocalFile,
                             Command::FirstStatement, OpenCase::LockFolderRefused},
                    OpenCase{"InTheGroup", Groups::Firebird, Lock::TestsOwn, Reach::LocalFile,
                             Command::FirstStatement, OpenCase::Opens},
                    OpenCase{"InTheGroupSystemLockFolder", Groups::Firebird, Lock::System, Reach::LocalFile,
                             Command::FirstStatement, OpenCase::Opens},
                    OpenCase{"OutsideTheGroupThroughAServer", Groups::None, Lock::TestsOwn, Reach::Server,
                             Command::FirstStatement, OpenCase::Opens},
                    OpenCase{"InTheGroupAnotherUsersFile", Groups::Firebird, Lock::TestsOwn, Reach::LocalFile,
                             Command::FirstStatement, OpenCase::FileRefused}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------------------
// The log, saved at SIGTERM by the operator: what the permission bits let the operator write is written,
// and nothing else.

enum class Owner { Operator, Root };

struct LogCase {
  const char* name;
  Owner fileOwner;
  mode_t fileMode;
  Owner folderOwner;
  mode_t folderMode;
  bool saved;
};
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class OperatorLog : public OperatorTest, public testing::TestWithParam<LogCase> {};

TEST_P(OperatorLog, IsSavedWhereThePermissionBitsLetTheOperatorWrite) {
  const LogCase& c = GetParam();
  Prepare();
  if (!op_) return;
  testing_support::WorkDir work;
  WriteBytes("logscripts.txt", "before\r\n");
  if (c.folderOwner == Owner::Operator) op_->Own(work.path());  // with the log in it
  if (c.fileOwner == Owner::Operator)
    op_->Own("logscripts.txt");
  else
    ASSERT_EQ(::chown("logscripts.txt", 0, 0), 0);
  ::chmod("logscripts.txt", c.fileMode);
  ::chmod(work.path().c_str(), c.folderMode);
  const testing_support::ModeRestorer back(work.path(), 0755);
  struct stat before {};
  ASSERT_EQ(::stat("logscripts.txt", &before), 0);

  const auto program = Start(POPRAVKI_BINARY, {}, work.path(), Groups::None, {});
  ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program->Catches(SIGTERM); }, 20s)) << Output();
  program->Signal(SIGTERM);
  const auto status = program->WaitFor(30s);

  struct stat after {};
  ASSERT_EQ(::stat("logscripts.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode & 07777, c.fileMode);
  if (c.saved) {
    EXPECT_EQ(status, std::optional<int>(0)) << Output();
    EXPECT_EQ(ReadBytes("logscripts.txt"), std::string("before\r\n") + kDateLine);
  } else {
    // The end that could not save says so with status 1; the file keeps its one line.
    EXPECT_EQ(status, std::optional<int>(1)) << Output();
    EXPECT_EQ(ReadBytes("logscripts.txt"), "before\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operators, OperatorLog,
    testing::Values(
        LogCase{"OwnLogInOwnFolder", Owner::Operator, 0644, Owner::Operator, 0755, true},
        LogCase{"OwnLogInOwnFolderWithoutWriteBits", Owner::Operator, 0644, Owner::Operator, 0555, true},
        LogCase{"OwnLogWithoutWriteBits", Owner::Operator, 0444, Owner::Operator, 0755, false},
        // Group and others may not write it: the operator is other here, and root's bits are not theirs.
        LogCase{"RootsLogInOwnFolder", Owner::Root, 0644, Owner::Operator, 0755, false},
        LogCase{"RootsLogWritableByOthersInRootsFolder", Owner::Root, 0666, Owner::Root, 0755, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace faults
