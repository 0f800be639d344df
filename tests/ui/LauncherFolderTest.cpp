// popravki-in-folder enters exactly the folder it is given, or none: a folder that is not there (also
// inside one that is, which holds a log), a name that goes through a file, or a folder the operator may
// not enter ends it with status 1 before the program starts, the reason on standard error and, on a
// desktop, in a box in Russian with one button; the folder around it is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Operator.h"
#include "XProgram.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;
using ui_test::XSession;

const std::string kLauncher = POPRAVKI_LAUNCHER;
const std::string kParent = "Рабочая папка «А»";  // holds a log, as a work folder does
const std::string kLog = "before\r\n";
const std::string kBoxTitle = "Рабочая папка недоступна";

// The launcher's executable is still the process's: the program was never started in it.
bool StillTheLauncher(qint64 pid) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe.filename() == "popravki-in-folder";
}

struct FolderCase {
  const char* name;
  const char* argument;  // under the parent folder
  const char* reason;    // standard error's
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class NotEntered : public testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(parent_);
    WriteBytes(parent_ + "/logscripts.txt", kLog);
  }
  WorkDir dir;
  const std::string parent_ = dir.file(kParent);
};

// From a terminal (no display): no box, the line on standard error, status 1.
TEST_P(NotEntered, EndsWithStatusOneAndStartsNothing) {
  const FolderCase& c = GetParam();
  const std::string folder = parent_ + "/" + c.argument;
  ChildProcess launcher(kLauncher, {folder}, dir.path(),
                        {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                        dir.file("out.txt"));
  EXPECT_EQ(launcher.WaitFor(30s), 1);
  EXPECT_EQ(ReadBytes(dir.file("out.txt")),
            "popravki-in-folder: cannot change to the folder " + folder + ": " + c.reason + "\n");
  EXPECT_EQ(ReadBytes(parent_ + "/logscripts.txt"), kLog) << "the program started in the folder around it";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NotEntered,
    testing::Values(FolderCase{"MissingInsideAnExistingOne", "Удалённая папка", "No such file or directory"},
                    FolderCase{"MissingEndingInSlash", "Удалённая папка/", "No such file or directory"},
                    // A name that is not there is no file of the folder: it is taken for a folder.
                    FolderCase{"NameWithADotNotThere", "new.txt", "No such file or directory"},
                    FolderCase{"ThroughAFile", "logscripts.txt/sub", "Not a directory"}),
    [](const auto& row) { return std::string(row.param.name); });

// A folder that is there but refuses the operator (not root, whom no mode refuses).
TEST(NotEnteredByTheOperator, FolderWithoutLeaveToEnterEndsWithStatusOne) {
  if (const std::string why = testing_support::Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const testing_support::Operator op;
  const std::string folder = op.home() + "/closed";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0700);  // root's
  WorkDir dir;
  std::map<std::string, std::string> env = op.Environment();
  env.insert({{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  std::vector<std::string> argv{kLauncher, folder};
  ChildProcess launcher(op.Binary(), op.Arguments(argv, testing_support::Operator::Groups::Firebird),
                        op.home(), env, dir.file("out.txt"));
  EXPECT_EQ(launcher.WaitFor(30s), 1);
  EXPECT_EQ(ReadBytes(dir.file("out.txt")),
            "popravki-in-folder: cannot change to the folder " + folder + ": Permission denied\n");
}

// On a desktop: the private X server with a window manager that the suite shares.
class NotEnteredOnADesktop : public ui_test::XServerTest {
 protected:
  // The title of the window the launcher shows, once it shows one; "<no window>" and what the screen
  // shows when none comes.
  std::string WindowTitle(QString& window) {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (true) {
      for (const XSession::Shown& w : session().ShownWindows())
        if (w.pid == program().pid()) {
          window = w.id;
          return w.title.toStdString();
        }
      if (deadline.hasExpired())
        return "<no window>; the screen shows:\n" + session().Described().toStdString();
      QThread::msleep(50);
    }
  }
};

TEST_F(NotEnteredOnADesktop, AMissingFolderIsSaidInABoxBeforeTheLauncherEnds) {
  WorkDir dir;
  const std::string parent = dir.file(kParent);
  std::filesystem::create_directory(parent);
  WriteBytes(parent + "/logscripts.txt", kLog);
  const std::string folder = parent + "/Удалённая папка";
  QProcessEnvironment env;
  env.insert("LC_ALL", "C.UTF-8");
  program().process().setStandardErrorFile(QString::fromStdString(dir.file("err.txt")));
  program().Start(QString::fromStdString(kLauncher), {QString::fromStdString(folder)}, env);
  QString box;
  EXPECT_EQ(WindowTitle(box), kBoxTitle);
  EXPECT_TRUE(StillTheLauncher(program().pid()));
  // Said on standard error before the box came (Qt's own remarks may follow).
  const std::string reason =
      "popravki-in-folder: cannot change to the folder " + folder + ": No such file or directory\n";
  EXPECT_EQ(ReadBytes(dir.file("err.txt")).rfind(reason, 0), 0u) << ReadBytes(dir.file("err.txt"));
  if (!box.isEmpty()) program().KeyIn(box, "Return");  // «Закрыть», the one button
  EXPECT_EQ(program().ExitCode(), 1);
  EXPECT_EQ(ReadBytes(parent + "/logscripts.txt"), kLog);
}

}  // namespace
