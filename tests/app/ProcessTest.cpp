// The real executable as its own process: how it ends when asked to by a signal, the date line in the
// user's format, and a start without any display.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <chrono>

#include "ChildProcess.h"
#include "WorkDir.h"
#include "classlib/Win1251.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string kBinary = POPRAVKI_BINARY;

std::map<std::string, std::string> Offscreen(std::map<std::string, std::string> extra = {}) {
  extra.emplace("QT_QPA_PLATFORM", "offscreen");
  return extra;
}

std::string DateIn(const char* localeName) {
  const QLocale locale(QString::fromLatin1(localeName));
  return locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)).toStdString();
}

TEST(Process, TerminationSignalWhileIdleSavesTheLogAndEndsWithStatusZero) {
  for (int signal : {SIGTERM, SIGHUP}) {
    WorkDir dir;
    WriteBytes("logscripts.txt", "before\r\n");
    ChildProcess program(kBinary, {}, dir.path(), Offscreen({{"LC_ALL", "C.UTF-8"}}), dir.file("out.txt"));
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(signal); }, 20s));
    program.Signal(signal);
    const auto status = program.WaitFor(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0) << ReadBytes(dir.file("out.txt"));
    const std::string log = ReadBytes("logscripts.txt");
    EXPECT_EQ(log.rfind("before\r\n", 0), 0u) << log;
    EXPECT_EQ(log.size() > 10 && log.substr(log.size() - 2) == "\r\n", true) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "one date line added: " << log;
  }
}

TEST(Process, DateLineFollowsTheUsersShortDateFormat) {
  for (const char* localeName : {"ru_RU", "en_US", "de_DE"}) {
    WorkDir dir;
    WriteBytes("logscripts.txt", "");
    ChildProcess program(kBinary, {}, dir.path(), Offscreen({{"LC_ALL", std::string(localeName) + ".UTF-8"}}),
                         dir.file("out.txt"));
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return program.Catches(SIGTERM); }, 20s));
    program.Signal(SIGTERM);
    ASSERT_EQ(program.WaitFor(30s), std::optional<int>(0));
    EXPECT_EQ(ReadBytes("logscripts.txt"), DateIn(localeName) + "\r\n") << localeName;
  }
}

TEST(Process, WithoutADisplaySaysSoAndEnds) {
  WorkDir dir;
  WriteBytes("logscripts.txt", "");
  ChildProcess program(kBinary, {}, dir.path(), {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                       dir.file("out.txt"));
  ASSERT_EQ(program.WaitFor(20s), std::optional<int>(1));
  EXPECT_NE(ReadBytes(dir.file("out.txt")).find("no display"), std::string::npos);
  EXPECT_EQ(ReadBytes("logscripts.txt"), "") << "nothing may be written";
}

}  // namespace
