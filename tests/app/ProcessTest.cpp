// The real executable as its own process: how it ends when asked to by a signal, the date line in the
// user's format, and a start without any display.
#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "WorkDir.h"

using namespace testing_support;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::string kBinary = POPRAVKI_BINARY;

// The offscreen platform, and a clock that reads 9 January 2027 when the program starts (then runs
// on); the program's monotonic clock, which its timers use, stays the machine's.
std::map<std::string, std::string> Offscreen(std::map<std::string, std::string> extra = {}) {
  extra.emplace("QT_QPA_PLATFORM", "offscreen");
  extra.emplace("LD_PRELOAD", POPRAVKI_FAKETIME);
  extra.emplace("FAKETIME", "@2027-01-09 10:00:00");
  extra.emplace("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  return extra;
}

TEST(Process, TerminationSignalWhileIdleKeepsTheLogAndEndsWithStatusZero) {
  for (int signal : {SIGTERM, SIGHUP}) {
    WorkDir dir;
    // A NUL and what follows it are old bytes like any other.
    const std::string before = "before\r\n\0after-nul\r\n"s;
    WriteBytes("logscripts.txt", before);
    ChildProcess program(kBinary, {}, dir.path(), Offscreen({{"LC_ALL", "C.UTF-8"}}), dir.file("out.txt"));
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(signal); }, 20s));
    program.Signal(signal);
    const auto status = program.WaitFor(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0) << ReadBytes(dir.file("out.txt"));
    const std::string log = ReadBytes("logscripts.txt");
    EXPECT_EQ(log, before + "9 Jan 2027\r\n") << "one date line added, in the C locale's d MMM yyyy";
  }
}

struct UserLocale {
  const char* variable;  // LANG alone, or LC_ALL over it
  const char* value;
  const char* dateLine;  // 9 January 2027 in that locale's short format
};

TEST(Process, DateLineFollowsTheUsersShortDateFormat) {
  for (const UserLocale& user :
       {UserLocale{"LANG", "ru_RU.UTF-8", "09.01.2027"}, UserLocale{"LC_ALL", "en_US.UTF-8", "1/9/27"},
        UserLocale{"LC_ALL", "de_DE.UTF-8", "09.01.27"}, UserLocale{"LC_ALL", "C.UTF-8", "9 Jan 2027"}}) {
    SCOPED_TRACE(std::string(user.variable) + "=" + user.value);
    WorkDir dir;
    WriteBytes("logscripts.txt", "");
    // An empty value removes the variable: ctest's LC_ALL would otherwise hide LANG.
    std::map<std::string, std::string> env{{"LC_ALL", ""}, {"LANG", ""}};
    env[user.variable] = user.value;
    ChildProcess program(kBinary, {}, dir.path(), Offscreen(env), dir.file("out.txt"));
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(SIGTERM); }, 20s));
    program.Signal(SIGTERM);
    ASSERT_EQ(program.WaitFor(30s), std::optional<int>(0));
    EXPECT_EQ(ReadBytes("logscripts.txt"), std::string(user.dateLine) + "\r\n");
  }
}

TEST(Process, WithoutADisplaySaysSoAndEnds) {
  WorkDir dir;
  WriteBytes("logscripts.txt", "");
  ChildProcess program(kBinary, {}, dir.path(),
                       {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                       dir.file("out.txt"));
  ASSERT_EQ(program.WaitFor(20s), std::optional<int>(1));
  EXPECT_NE(ReadBytes(dir.file("out.txt")).find("no display"), std::string::npos);
  EXPECT_EQ(ReadBytes("logscripts.txt"), "") << "nothing may be written";
}

}  // namespace
