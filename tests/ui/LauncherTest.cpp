// popravki-in-folder, the real executable started as a desktop starts it: given a folder (or a file) it
// starts the program there at once; given nothing it asks for the folder in Qt's folder dialog on a
// private X server, in the user's language, remembers the choice, and Cancel starts nothing. For an
// operator whom Firebird's lock folder refuses, a box first says why local database files will not open
// and what to do, and the operator goes on or starts nothing.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Operator.h"
#include "XProgram.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

const std::string kLauncher = POPRAVKI_LAUNCHER;

// The folder the process works in, as the kernel has it.
std::string WorkingFolderOf(const ChildProcess& process) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(process.pid()) + "/cwd", error).string();
}

// The program is up once it catches SIGTERM: the launcher does not, so the process is the program by
// then, in the folder it was started in. SIGTERM then ends it the way closing the window does.
struct Ran {
  bool up = false;
  std::string folder;
  std::optional<int> status;
};
Ran EndOnceUp(ChildProcess& process) {
  Ran ran;
  ran.up = ChildProcess::WaitUntil([&] { return process.Catches(SIGTERM); }, 20s);
  if (ran.up) ran.folder = WorkingFolderOf(process);
  process.Signal(SIGTERM);
  ran.status = process.WaitFor(30s);
  return ran;
}

// A work folder holding a log with one line; after a run of the program the log has one more line, the
// date line of that start, and nothing else is in the folder.
class WorkFolder {
 public:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    WriteBytes(path_ + "/logscripts.txt", "before\r\n");
  }
  const std::string& path() const { return path_; }
  // The lines the program's starts added to the log.
  int Starts() const {
    const std::string log = ReadBytes(path_ + "/logscripts.txt");
    int lines = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
    return lines - 1;
  }

 private:
  std::string path_;
};

struct ArgumentCase {
  const char* name;
  const char* argument;  // under the test's folder
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class GivenOnTheCommandLine : public testing::TestWithParam<ArgumentCase> {
 protected:
  WorkDir dir;
};

TEST_P(GivenOnTheCommandLine, StartsTheProgramThereAtOnce) {
  const WorkFolder work(dir.file("work folder"));
  WriteBytes(work.path() + "/script1.txt", "");
  const std::string elsewhere = dir.file("elsewhere");
  std::filesystem::create_directory(elsewhere);
  ChildProcess launcher(kLauncher, {dir.file(GetParam().argument)}, elsewhere,
                        {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", dir.file("config")}},
                        dir.file("out.txt"));
  const Ran ran = EndOnceUp(launcher);
  ASSERT_TRUE(ran.up) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ran.folder, work.path());
  EXPECT_EQ(ran.status, 0) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(work.Starts(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_FALSE(std::filesystem::exists(dir.file("config"))) << "nothing is remembered";
}

INSTANTIATE_TEST_SUITE_P(Arguments, GivenOnTheCommandLine,
                         testing::Values(ArgumentCase{"Folder", "work folder"},
                                         ArgumentCase{"FolderEndingInSlash", "work folder/"},
                                         ArgumentCase{"FileInIt", "work folder/script1.txt"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LauncherGivenAFolder, ThatCannotBeEnteredFailsAndStartsNothing) {
  WorkDir dir;
  ChildProcess launcher(kLauncher, {dir.file("missing/sub")}, dir.path(),
                        {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}}, dir.file("out.txt"));
  EXPECT_EQ(launcher.WaitFor(30s), 1);
  EXPECT_EQ(ReadBytes(dir.file("out.txt")), "popravki-in-folder: cannot change to the folder " +
                                                dir.file("missing/sub") + ": No such file or directory\n");
}

// What the launcher says on standard error goes out as the program's own reports do, since the process
// becomes the program and shares its stream: one line a report after "popravki-in-folder: ", in UTF-8,
// a folder name that is not UTF-8 read as Windows-1251 text, and Qt's own messages among them.
struct LauncherOutputCase {
  const char* name;
  std::vector<std::string> arguments;  // under the test's folder
  std::map<std::string, std::string> environment;
  std::optional<int> status;
  std::string output;  // standard error, the test's folder written as <dir>; empty: each line checked alone
};
void PrintTo(const LauncherOutputCase& c, std::ostream* out) { *out << c.name; }

class LauncherOutput : public testing::TestWithParam<LauncherOutputCase> {};

TEST_P(LauncherOutput, IsOneUtf8LineAReportAfterItsName) {
  const LauncherOutputCase& c = GetParam();
  WorkDir dir;
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(dir.file(argument));
  ChildProcess launcher(kLauncher, arguments, dir.path(), c.environment, dir.file("out.txt"));
  EXPECT_EQ(launcher.WaitFor(30s), c.status);
  const std::string output = ReadBytes(dir.file("out.txt"));
  if (!c.output.empty()) {
    std::string expected = c.output;
    for (std::size_t at; (at = expected.find("<dir>")) != std::string::npos;)
      expected.replace(at, 5, dir.path());
    EXPECT_EQ(output, expected);
    return;
  }
  ASSERT_FALSE(output.empty());
  for (std::size_t begin = 0; begin < output.size();) {
    const std::size_t end = output.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "the last report has no line end:\n" << output;
    EXPECT_EQ(output.compare(begin, 20, "popravki-in-folder: "), 0) << output.substr(begin, end - begin);
    begin = end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, LauncherOutput,
    testing::Values(
        LauncherOutputCase{"NoDisplay",
                           {},
                           {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                           1,
                           "popravki-in-folder: no display to ask for the work folder on (DISPLAY and "
                           "WAYLAND_DISPLAY are not set); give the folder on the command line: "
                           "popravki-in-folder /path/to/work\n"},
        // "Пр" in Windows-1251, then in UTF-8.
        LauncherOutputCase{
            "Windows1251FolderThatCannotBeEntered",
            {"\xCF\xF0/script1.txt"},
            {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}},
            1,
            "popravki-in-folder: cannot change to the folder <dir>/\xD0\x9F\xD1\x80/script1.txt: "
            "No such file or directory\n"},
        // Qt cannot load the platform it is told to use: it says why, and ends the process.
        LauncherOutputCase{
            "QtsOwnMessages", {}, {{"QT_QPA_PLATFORM", "no-such-platform"}}, 128 + SIGABRT, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Without a folder: the dialog, on a private X server with a window manager, driven through the server.
class AskedForTheFolder : public XServerTest {
 protected:
  // The launcher with no argument, as the menu entry starts it, with `home` as the home folder and
  // `locale` (LANG alone) as the user's language.
  std::unique_ptr<ChildProcess> Launch(const std::string& home, const std::string& locale) {
    const QProcessEnvironment x = session().Environment();
    return std::make_unique<ChildProcess>(
        kLauncher, std::vector<std::string>{}, home,
        std::map<std::string, std::string>{{"DISPLAY", x.value("DISPLAY").toStdString()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"HOME", home},
                                           {"XDG_CONFIG_HOME", dir.file("config")},
                                           {"LC_ALL", ""},
                                           {"LC_MESSAGES", ""},
                                           {"LANGUAGE", ""},
                                           {"LANG", locale}},
        dir.file("out.txt"));
  }

  // The title of the window that `process` shows, once it shows one; the window is made active.
  QString WindowTitle(const ChildProcess& process) {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (true) {
      for (const XSession::Shown& w : session().ShownWindows())
        if (w.pid == process.pid())
          return session().Run("xdotool", {"windowactivate", "--sync", w.id}).isNull() ? "<not activated>"
                                                                                       : w.title;
      if (deadline.hasExpired()) return "<no window>; the screen shows:\n" + session().Described();
      QThread::msleep(50);
    }
  }
  void Key(const char* key) { ASSERT_FALSE(session().Run("xdotool", {"key", key}).isNull()); }

  WorkDir dir;
};

TEST_F(AskedForTheFolder, InTheUsersLanguageRemembersTheChoiceAndCancelStartsNothing) {
  // First start: the dialog in Russian, offering the home folder, which Enter chooses.
  const WorkFolder work(dir.file("work"));
  auto first = Launch(work.path(), "ru_RU.UTF-8");
  EXPECT_EQ(WindowTitle(*first).toStdString(), "Найти каталог");
  Key("Return");
  Ran ran = EndOnceUp(*first);
  ASSERT_TRUE(ran.up) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ran.folder, work.path());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(work.Starts(), 1);

  // Next start, from another home folder and in English: the dialog offers the folder chosen last.
  const std::string home = dir.file("home");
  std::filesystem::create_directory(home);
  auto second = Launch(home, "C.UTF-8");
  EXPECT_EQ(WindowTitle(*second).toStdString(), "Find Directory");
  Key("Return");
  ran = EndOnceUp(*second);
  ASSERT_TRUE(ran.up) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ran.folder, work.path());
  EXPECT_EQ(work.Starts(), 2);

  // Cancel: the launcher ends by itself, and no program has started anywhere.
  auto third = Launch(home, "C.UTF-8");
  EXPECT_EQ(WindowTitle(*third).toStdString(), "Find Directory");
  Key("Escape");
  EXPECT_EQ(third->WaitFor(30s), 0);
  EXPECT_EQ(work.Starts(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

// An operator who is not root (nobody), started from the menu or a file manager on a private X server,
// with a lock folder of the test's own made as the system's is (firebird:firebird 0770).
class OperatorLaunches : public AskedForTheFolder {
 protected:
  void SetUp() override {
    AskedForTheFolder::SetUp();
    if (IsSkipped()) return;
    if (const std::string why = testing_support::Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    op_.emplace();
    work_.emplace(op_->home());  // the operator's home is the work folder, with a log
    op_->Own(op_->home());
  }

  std::unique_ptr<ChildProcess> LaunchAs(testing_support::Operator::Groups groups,
                                         const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> env = op_->Environment();
    env["DISPLAY"] = session().Environment().value("DISPLAY").toStdString();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["FIREBIRD_LOCK"] = lock_.path();
    env["LC_ALL"] = "C.UTF-8";
    std::vector<std::string> argv{kLauncher};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(op_->Binary(), op_->Arguments(argv, groups), op_->home(), env,
                                          dir.file("out.txt"));
  }
  // The title of `process`'s window once it is `expected`: a box that has been answered may still be
  // on the screen for a moment before the next window comes.
  std::string TitleOnceItIs(const ChildProcess& process, const std::string& expected) {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    std::string title = WindowTitle(process).toStdString();
    while (title != expected && !deadline.hasExpired()) {
      QThread::msleep(50);
      title = WindowTitle(process).toStdString();
    }
    return title;
  }
  std::string Remedy() const {
    return "popravki-in-folder: local database files need access to " + lock_.path() +
           ": add yourself to the group firebird (sudo adduser nobody firebird) and log in again; or use a "
           "server name\n";
  }

  std::optional<testing_support::Operator> op_;
  testing_support::FirebirdLockFolder lock_;
  std::optional<WorkFolder> work_;
};

const std::string kRefusedTitle = "Нет доступа к локальным базам данных";

TEST_F(OperatorLaunches, FromTheMenuOutsideTheGroupTheBoxComesBeforeTheProgramAndGoingOnStartsIt) {
  auto launcher = LaunchAs(testing_support::Operator::Groups::None, {});
  EXPECT_EQ(WindowTitle(*launcher).toStdString(), "Find Directory");
  Key("Return");  // the home folder, offered first
  EXPECT_EQ(TitleOnceItIs(*launcher, kRefusedTitle), kRefusedTitle);
  EXPECT_EQ(ReadBytes(dir.file("out.txt")), Remedy());
  Key("Return");  // "Продолжить", the default button
  const Ran ran = EndOnceUp(*launcher);
  ASSERT_TRUE(ran.up) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ran.folder, op_->home());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(work_->Starts(), 1);
}

TEST_F(OperatorLaunches, FromAFileManagerOutsideTheGroupEscapeStartsNothing) {
  auto launcher = LaunchAs(testing_support::Operator::Groups::None, {op_->home()});
  EXPECT_EQ(WindowTitle(*launcher).toStdString(), kRefusedTitle);
  Key("Escape");  // "Выход"
  EXPECT_EQ(launcher->WaitFor(30s), 0);
  EXPECT_EQ(work_->Starts(), 0);
}

TEST_F(OperatorLaunches, InTheGroupStartsTheProgramWithoutABox) {
  auto launcher = LaunchAs(testing_support::Operator::Groups::Firebird, {op_->home()});
  const Ran ran = EndOnceUp(*launcher);
  ASSERT_TRUE(ran.up) << ReadBytes(dir.file("out.txt"));
  EXPECT_EQ(ran.folder, op_->home());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(work_->Starts(), 1);
  EXPECT_EQ(ReadBytes(dir.file("out.txt")).find("need access to"), std::string::npos);
}

}  // namespace
}  // namespace ui_test
