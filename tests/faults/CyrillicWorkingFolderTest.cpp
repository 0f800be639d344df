// The program started in a Cyrillic working folder under the user's locale settings, as its own
// process: the default database "database.gdb", a relative name, opens whatever code set the
// environment gives, and the date line still follows the user's formats. The run's failing line reports
// its reason on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>

#include "ChildProcess.h"
#include "WorkDir.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

struct UserLocale {
  const char* name;
  std::map<std::string, std::string> env;  // an empty value removes the variable
  const char* dateLine;                    // 9 January 2027 in that locale's short format
};
void PrintTo(const UserLocale& c, std::ostream* out) { *out << c.name; }

// Runs `statements` with isql-fb in `folder`, in a process of its own: this process never loads the
// engine, so that only the child's locale is at work. Returns what isql printed.
std::string Isql(const std::string& folder, const std::string& statements) {
  WriteBytes(folder + "/input.sql", statements);
  testing_support::ChildProcess isql("/usr/bin/isql-fb", {"-q", "-i", "input.sql"}, folder,
                                     {{"LC_ALL", "C.UTF-8"}}, folder + "/isql.txt");
  EXPECT_EQ(isql.WaitFor(60s), std::optional<int>(0));
  std::filesystem::remove(folder + "/input.sql");
  const std::string printed = ReadBytes(folder + "/isql.txt");
  std::filesystem::remove(folder + "/isql.txt");
  return printed;
}

using CyrillicWorkingFolder = testing::TestWithParam<UserLocale>;

TEST_P(CyrillicWorkingFolder, OpensTheDefaultDatabaseAndReportsTheFailingLine) {
  const testing_support::WorkDir dir;
  const std::string folder = dir.file("Рабочая папка");
  std::filesystem::create_directory(folder);
  Isql(folder, "create database 'database.gdb' user 'SYSDBA';\ncreate table T (ID integer);\ncommit;\n");
  WriteBytes(folder + "/logscripts.txt", "");
  WriteBytes(folder + "/script.txt",
             "insert into T (ID) values (1)\r\ninsert into NO_SUCH_TABLE (ID) values (2)\r\n");

  std::map<std::string, std::string> env = GetParam().env;
  env.emplace("QT_QPA_PLATFORM", "offscreen");
  // A clock that reads 9 January 2027 when the program starts; its timers' monotonic clock stays real.
  env.emplace("LD_PRELOAD", POPRAVKI_FAKETIME);
  env.emplace("FAKETIME", "@2027-01-09 10:00:00");
  env.emplace("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  const std::string output = dir.file("output.txt");
  testing_support::ChildProcess child(POPRAVKI_RUN_AT_START, {"database.gdb"}, folder, env, output);
  // The failure's line is written before its box is shown; the box then waits until the signal.
  const bool reported = testing_support::ChildProcess::WaitUntil(
      [&] {
        if (!std::filesystem::exists(output)) return false;
        const std::string streams = ReadBytes(output);
        return streams.find("run_at_start: script.txt, line ") != std::string::npos && streams.back() == '\n';
      },
      60s);
  child.Signal(SIGTERM);
  const auto status = child.WaitFor(30s);
  ASSERT_TRUE(reported) << ReadBytes(output);
  ASSERT_EQ(status, std::optional<int>(0)) << ReadBytes(output);

  const std::string count =
      Isql(folder,
           "connect 'database.gdb' user 'SYSDBA';\nset heading off;\nselect 'rows=' || count(*) from T;\n");
  const std::size_t rowsAt = count.find("rows=1");  // isql pads the column with blanks
  ASSERT_NE(rowsAt, std::string::npos) << count;
  EXPECT_EQ(count.find_first_not_of(' ', rowsAt + 6), count.find('\n', rowsAt)) << count;
  const std::string log = ReadBytes(folder + "/logscripts.txt");
  const std::size_t dateEnd = log.find("\r\n");
  ASSERT_NE(dateEnd, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, dateEnd), GetParam().dateLine) << log;
  // "Загружаем файл: script.txt", then "Ошибка выполнения запроса:  " and line 2 with its CR LF.
  EXPECT_EQ(
      log.substr(dateEnd + 2),
      "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: script.txt\r\n"
      "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  "
      "insert into NO_SUCH_TABLE (ID) values (2)\r\n\r\n");
  const std::string streams = ReadBytes(output);
  EXPECT_NE(streams.find("run_at_start: script.txt, line 2: insert into NO_SUCH_TABLE (ID) values (2): "),
            std::string::npos)
      << streams;
  EXPECT_NE(streams.find("Table unknown; NO_SUCH_TABLE;"), std::string::npos) << streams;
}

constexpr const char* kCDate = "9 Jan 2027";
constexpr const char* kRussianDate = "09.01.2027";

// The machine has the C, POSIX and C.UTF-8 locales only: a LANG of another locale is a locale that is
// not installed, whose code set is ASCII, while Qt still takes the user's formats from its name.
INSTANTIATE_TEST_SUITE_P(
    Locales, CyrillicWorkingFolder,
    testing::Values(
        UserLocale{"LcAllC", {{"LC_ALL", "C"}}, kCDate},
        UserLocale{"LangC", {{"LC_ALL", ""}, {"LANG", "C"}}, kCDate},
        UserLocale{"LcAllCUtf8", {{"LC_ALL", "C.UTF-8"}}, kCDate},
        UserLocale{"CtypeCUnderAUtf8Lang", {{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, kCDate},
        UserLocale{"RussianLangNotInstalled", {{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, kRussianDate},
        UserLocale{"RussianLcAllNotInstalled", {{"LC_ALL", "ru_RU.UTF-8"}}, kRussianDate}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace faults
