// The program started without standard input, output and error, as a careless launcher may start it:
// the first files it opens would take those numbers, and the connection to the X server is one of them.
// A report on standard error must never reach such a file; here it would garble the X connection, and
// the program would hang instead of ending when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FirebirdDatabase.h"
#include "XProgram.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

// Starts `program database` in `folder` with descriptors 0, 1 and 2 closed and the environment
// `environment`. Everything the child needs is made before the fork, which it follows only with calls
// safe there.
pid_t StartWithoutStandardStreams(const std::string& program, const std::string& database,
                                  const std::string& folder, const QProcessEnvironment& environment) {
  std::vector<std::string> variables;
  for (const QString& variable : environment.toStringList()) variables.push_back(variable.toStdString());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string programCopy = program, databaseCopy = database;
  char* const arguments[] = {programCopy.data(), databaseCopy.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(120);
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  ::execve(programCopy.c_str(), arguments, envp.data());
  ::_exit(121);
}

// The exit status once `pid` has ended within `timeout` (128 + the signal when one killed it); -1 when it
// had not, and it is then killed.
int StatusWithin(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(WithoutStandardStreams, AFailureReportReachesNoFileTheProgramOpenedAndTheProgramStillEnds) {
  const XSession::Options options{};
  const QString missing = XSession::MissingPrograms(options);
  if (!missing.trimmed().isEmpty()) GTEST_SKIP() << "not installed:" << missing.toStdString();
  XSession x(options);
  ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
  WorkDir dir;
  testing_support::CreateDatabase(dir.file("a.gdb"), {"create table T (ID integer)"});
  WriteBytes("logscripts.txt", "");
  WriteBytes("script.txt", "insert into NOSUCH values (1)\r\n");
  std::filesystem::create_directory("runtime");
  std::filesystem::permissions("runtime", std::filesystem::perms::owner_all);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(x.Environment());
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("runtime")));
  const pid_t program =
      StartWithoutStandardStreams(POPRAVKI_RUN_AT_START, dir.file("a.gdb"), dir.path(), environment);
  ASSERT_GT(program, 0);
  // The failure is reported before its entry is made; the entry is there once the box is up.
  const std::string entry = kFailed + "insert into NOSUCH values (1)\r\n\r\n";
  const bool failed = ChildProcess::WaitUntil(
      [&] {
        const std::string log = ReadBytes("logscripts.txt");
        return log.size() >= entry.size() && log.compare(log.size() - entry.size(), entry.size(), entry) == 0;
      },
      60s);
  ::kill(program, SIGTERM);
  const int status = StatusWithin(program, 30s);
  ASSERT_TRUE(failed) << ReadBytes("logscripts.txt");
  EXPECT_EQ(status, 0) << "the program did not end when asked";
}

}  // namespace
}  // namespace ui_test
