// The window's connection and query as it defines them, and the name=value behaviour of the set.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DbTestUtil.h"
#include "TestText.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

namespace db_test {
namespace {

using testing_support::Lines;

const std::vector<std::string> kDesignedLines = {"DriverName=Interbase",
                                                 "Database=database.gdb",
                                                 "RoleName=RoleName",
                                                 "User_Name=sysdba",
                                                 "Password=tarnwheel",
                                                 "ServerCharSet=",
                                                 "SQLDialect=1",
                                                 "BlobSize=-1",
                                                 "CommitRetain=False",
                                                 "WaitOnLocks=True",
                                                 "ErrorResourceFile=",
                                                 "LocaleCode=0000",
                                                 "Interbase TransIsolation=ReadCommited"};

TEST(DesignedSettings, AreTheWindowsConnectionAndQuery) {
  const DefaultLogin login;
  TSQLConnection Database;
  TSQLQuery SQLQuery1(&Database);
  ApplyDesignedSettings(Database);
  ApplyDesignedSettings(SQLQuery1);
  EXPECT_EQ(Database.ConnectionName, "IBConnection");
  EXPECT_EQ(Database.DriverName, "Interbase");
  EXPECT_EQ(Database.GetDriverFunc, "getSQLDriverINTERBASE");
  EXPECT_EQ(Database.LibraryName, "dbexpint.dll");
  EXPECT_EQ(Database.VendorLib, "gds32.dll");
  EXPECT_EQ(Lines(Database.Params), kDesignedLines);
  EXPECT_TRUE(Database.LoginPrompt);
  EXPECT_TRUE(Database.KeepConnection);
  EXPECT_FALSE(Database.LoadParamsOnConnect);
  EXPECT_FALSE(Database.Connected());
  EXPECT_TRUE(SQLQuery1.ParamCheck);
  EXPECT_TRUE(SQLQuery1.NoMetadata);
  EXPECT_EQ(SQLQuery1.SQL(), "");
  EXPECT_FALSE(SQLQuery1.Active());
}

TEST(DesignedSettings, PasswordLineCarriesThePasswordSetting) {
  for (const char* password : {"other", ""}) {
    const ScopedEnv env("ISC_PASSWORD", password);
    TSQLConnection Database;
    ApplyDesignedSettings(Database);
    EXPECT_EQ(Database.Params[4], "Password=" + std::string(password));
  }
}

constexpr int kAppended = -1;
constexpr int kUnchanged = -2;

struct SetCase {
  const char* name;
  const char* setName;
  const char* setValue;
  int line;                  // the line replaced or removed (0-based), kAppended, kUnchanged
  std::string expectedLine;  // what the replaced or appended line reads; empty when removed
  const char* readName;      // read back under this spelling
  std::string expectedRead;
};
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

class ParameterSet : public testing::TestWithParam<SetCase> {};

TEST_P(ParameterSet, SetsAndReadsByName) {
  const DefaultLogin login;
  const SetCase& c = GetParam();
  TSQLConnection Database;
  ApplyDesignedSettings(Database);
  Database.Params.SetValue(c.setName, c.setValue);
  std::vector<std::string> expected = kDesignedLines;
  if (c.line == kAppended)
    expected.push_back(c.expectedLine);
  else if (c.line >= 0 && c.expectedLine.empty())
    expected.erase(expected.begin() + c.line);
  else if (c.line >= 0)
    expected[std::size_t(c.line)] = c.expectedLine;
  EXPECT_EQ(Lines(Database.Params), expected);
  EXPECT_EQ(Database.Params.Values(c.readName), c.expectedRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterSet,
    testing::Values(
        SetCase{"ReplacesInPlace", "Database", "C:\\b.gdb", 1, "Database=C:\\b.gdb", "Database", "C:\\b.gdb"},
        SetCase{"MatchesWithoutCase", "DATABASE", "x.gdb", 1, "DATABASE=x.gdb", "database", "x.gdb"},
        SetCase{"KeepsTheSettersSpelling", "user_name", "SYSDBA", 3, "user_name=SYSDBA", "User_Name",
                "SYSDBA"},
        SetCase{"FillsAnEmptyLine", "ServerCharSet", "WIN1251", 5, "ServerCharSet=WIN1251", "servercharset",
                "WIN1251"},
        SetCase{"AppendsWhenAbsent", "Extra", "1", kAppended, "Extra=1", "EXTRA", "1"},
        SetCase{"EmptyValueRemoves", "RoleName", "", 2, "", "RoleName", ""},
        SetCase{"EmptyValueRemovesWhateverTheCase", "PASSWORD", "", 4, "", "Password", ""},
        SetCase{"NameWithBlank", "interbase transisolation", "RepeatableRead", 12,
                "interbase transisolation=RepeatableRead", "Interbase TransIsolation", "RepeatableRead"},
        SetCase{"ReadingAnAbsentNameGivesEmpty", "Extra", "", kUnchanged, "", "NoSuchName", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
