// The engine's message for a database file that is not there, in the operator's locale: the system's
// reason and the file's name come from the client in the locale's code set, UTF-8, and the failure's
// message holds them as the program's Windows-1251 text; standard error shows them in UTF-8 again. The
// client takes the code set it reads names in once, when it is first used, so this executable has its
// own main, which makes the character type UTF-8 first, as the program's start-up does.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <ostream>
#include <string>

#include "CapturedOutput.h"
#include "DbTestUtil.h"
#include "FirebirdDatabase.h"
#include "db/DatabaseError.h"
#include "db/FailureReport.h"

namespace db_test {
namespace {

using testing_support::CapturedOutput;
using testing_support::ReadBytes;

// The process's locale for the life of the object, as start-up leaves it: the categories from `name`,
// the character type UTF-8 whatever `name`'s code set. The system's messages follow it at once.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    valid_ = std::setlocale(LC_ALL, name) != nullptr && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~ProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ProcessLocale(const ProcessLocale&) = delete;
  ProcessLocale& operator=(const ProcessLocale&) = delete;
  bool valid() const { return valid_; }

 private:
  std::string saved_;
  bool valid_ = false;
};

struct LocaleCase {
  const char* name;
  const char* locale;
  std::string reason;      // Windows-1251
  std::string reasonUtf8;  // on standard error
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

// «Нет такого файла или каталога»
const std::string kRussianReason =
    "\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE \xF4\xE0\xE9\xEB\xE0 \xE8\xEB\xE8 "
    "\xEA\xE0\xF2\xE0\xEB\xEE\xE3\xE0";
const std::string kRussianReasonUtf8 =
    "\xD0\x9D\xD0\xB5\xD1\x82 \xD1\x82\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB3\xD0\xBE "
    "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"
    "\xD0\xB0 \xD0\xB8\xD0\xBB\xD0\xB8 \xD0\xBA\xD0\xB0\xD1\x82\xD0\xB0\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xB0";

class EngineWords : public EmbeddedDatabase, public testing::WithParamInterface<LocaleCase> {
 protected:
  // The message of the connect's failure; nullopt when it connected.
  std::optional<std::string> ConnectFailure() {
    try {
      Database.Open();
    } catch (const EDatabaseError& error) {
      return error.Message();
    }
    return std::nullopt;
  }
  ScopedEnv language{"LANGUAGE", std::nullopt};  // the locale alone picks the system's language
};

TEST_P(EngineWords, AreTheProgramsTextInTheMessageAndUtf8OnStandardError) {
  const LocaleCase& c = GetParam();
  const ProcessLocale locale(c.locale);
  if (!locale.valid()) GTEST_SKIP() << c.locale << " is not installed";
  // «Базы/учёт.gdb», a folder that is not there.
  Database.Params.SetValue("Database", dir.file("\xC1\xE0\xE7\xFB/\xF3\xF7\xB8\xF2.gdb"));
  const std::optional<std::string> message = ConnectFailure();
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("/\xC1\xE0\xE7\xFB/\xF3\xF7\xB8\xF2.gdb\""), std::string::npos) << *message;
  EXPECT_NE(message->find("\n-" + c.reason), std::string::npos) << *message;

  {
    const CapturedOutput captured(dir.file("stderr.txt"));
    failure_report::Write("connect", *message);
  }
  const std::string reported = ReadBytes(dir.file("stderr.txt"));
  EXPECT_NE(reported.find("/\xD0\x91\xD0\xB0\xD0\xB7\xD1\x8B/\xD1\x83\xD1\x87\xD1\x91\xD1\x82.gdb\""),
            std::string::npos)
      << reported;
  EXPECT_NE(reported.find("; " + c.reasonUtf8), std::string::npos) << reported;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, EngineWords,
    testing::Values(LocaleCase{"RussianUtf8", "ru_RU.UTF-8", kRussianReason, kRussianReasonUtf8},
                    LocaleCase{"CUtf8", "C.UTF-8", "No such file or directory", "No such file or directory"},
                    LocaleCase{"RussianWindows1251", "ru_RU.CP1251", kRussianReason, kRussianReasonUtf8}),
    [](const auto& row) { return std::string(row.param.name); });

// A name the dialog chose that Windows-1251 cannot hold («数据.gdb»): its characters are '?' in the
// message, as in the path field and the log.
TEST_F(EngineWords, NameTheCodePageLacksIsQuestionMarksInTheMessage) {
  const ProcessLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.valid());
  const std::string text = dir.file("??.gdb");
  Database.Params.SetValue("Database", text);
  Database.Chosen = {text, dir.file("\xE6\x95\xB0\xE6\x8D\xAE.gdb")};
  const std::optional<std::string> message = ConnectFailure();
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("\"" + text + "\""), std::string::npos) << *message;
}

}  // namespace
}  // namespace db_test

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  testing_support::EndFirebirdClient();
  return status;
}
