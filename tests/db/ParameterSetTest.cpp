// What the window's designed connection does before any database is chosen, and the name=value
// behaviour of a parameter set.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DbTestUtil.h"
#include "TestText.h"
#include "WorkDir.h"
#include "classlib/StringList.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

namespace db_test {
namespace {

using testing_support::Lines;

// Before any open-database command the window's first statement connects by the designed set alone:
// to "database.gdb" of the working folder, through the embedded engine.
TEST(DesignedSettings, TheFirstStatementGoesToDatabaseGdbOfTheWorkingFolder) {
  const testing_support::WorkDir dir;
  const DefaultLogin login;
  testing_support::CreateDatabase(dir.file("database.gdb"));
  TSQLConnection Database;
  TSQLQuery SQLQuery1(&Database);
  ApplyDesignedSettings(Database);
  ApplyDesignedSettings(SQLQuery1);
  SQLQuery1.SetSQL("insert into N_POPR values ('designed')");
  SQLQuery1.ExecSQL();
  EXPECT_TRUE(Database.Connected());
  Database.Close();
  EXPECT_EQ(testing_support::QueryValue(dir.file("database.gdb"), "select KOD_UNIV from N_POPR"), "designed");
}

TEST(DesignedSettings, PasswordLineCarriesThePasswordSetting) {
  for (const char* password : {"other", ""}) {
    const ScopedEnv env("ISC_PASSWORD", password);
    TSQLConnection Database;
    ApplyDesignedSettings(Database);
    EXPECT_EQ(Lines(Database.Params).at(4), "Password=" + std::string(password));
  }
}

// A parameter set as the window stores one: empty values are lines too.
const std::vector<std::string> kStoredLines = {
    "DriverName=Interbase", "Database=database.gdb",
    "RoleName=RoleName",    "User_Name=sysdba",
    "Password=secret",      "ServerCharSet=",
    "SQLDialect=1",         "Interbase TransIsolation=ReadCommited"};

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
  const SetCase& c = GetParam();
  TStringList params;
  for (const std::string& line : kStoredLines) params.Add(line);
  params.SetValue(c.setName, c.setValue);
  std::vector<std::string> expected = kStoredLines;
  if (c.line == kAppended)
    expected.push_back(c.expectedLine);
  else if (c.line >= 0 && c.expectedLine.empty())
    expected.erase(expected.begin() + c.line);
  else if (c.line >= 0)
    expected[std::size_t(c.line)] = c.expectedLine;
  EXPECT_EQ(Lines(params), expected);
  EXPECT_EQ(params.Values(c.readName), c.expectedRead);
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
        SetCase{"NameWithBlank", "interbase transisolation", "RepeatableRead", 7,
                "interbase transisolation=RepeatableRead", "Interbase TransIsolation", "RepeatableRead"},
        SetCase{"ReadingAnAbsentNameGivesEmpty", "Extra", "", kUnchanged, "", "NoSuchName", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
