// Every report on standard error: the program's name, then the text as one UTF-8 line.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <ostream>
#include <string>

#include "CapturedOutput.h"
#include "WorkDir.h"
#include "classlib/StandardError.h"

using testing_support::CapturedOutput;
using testing_support::ReadBytes;
using testing_support::WorkDir;

namespace {

// One text given to Report and the whole content of standard error that it must leave, with the
// "classlib_tests: " prefix and the final line break included.
struct ReportCase {
  const char* name;
  std::string text;
  std::string line;  // what standard error then holds
};
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, IsOneUtf8LineAfterTheProgramsName) {
  WorkDir dir;
  {
    // The capture lives in an inner block, so it has ended before stderr.txt is read back.
    CapturedOutput captured("stderr.txt");
    standard_error::Report(GetParam().text);
  }
  EXPECT_EQ(ReadBytes("stderr.txt"), GetParam().line);
}

// Breaks between lines turn into "; " and a final break adds none; the dash that starts the second
// line of that case is dropped as well. The case with control characters gives its length, 5,
// because a plain literal would end at the NUL: the tab and the NUL each become one blank, giving
// "a b c".
INSTANTIATE_TEST_SUITE_P(
    Texts, Report,
    testing::Values(ReportCase{"Ascii", "plain", "classlib_tests: plain\n"},
                    // "Ошибка" in Windows-1251, and in UTF-8
                    ReportCase{"Windows1251IsConverted", "\xCE\xF8\xE8\xE1\xEA\xE0",
                               "classlib_tests: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\n"},
                    ReportCase{"Utf8IsKept", "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0",
                               "classlib_tests: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\n"},
                    ReportCase{"LineBreaksBecomeSemicolons", "first\r\n-second\nthird\r\n",
                               "classlib_tests: first; second; third\n"},
                    ReportCase{"ControlCharactersBecomeBlanks", std::string("a\tb\0c", 5),
                               "classlib_tests: a b c\n"},
                    ReportCase{"TrailingBlanksStay", "ends in two blanks:  \r\n",
                               "classlib_tests: ends in two blanks:  \n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(QtMessages, AreReportsToo) {
  WorkDir dir;
  {
    CapturedOutput captured("stderr.txt");
    standard_error::TakeQtMessages();
    qWarning("a warning of Qt's\non two lines");
    // A null handler brings back Qt's own. The handler belongs to the whole process, so otherwise
    // later tests would keep this one.
    qInstallMessageHandler(nullptr);
  }
  EXPECT_EQ(ReadBytes("stderr.txt"), "classlib_tests: a warning of Qt's; on two lines\n");
}

}  // namespace
