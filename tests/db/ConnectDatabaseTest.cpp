// The connection routine: its parameter values, its reports, and each way connecting can fail.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "DbTestUtil.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "TestText.h"
#include "classlib/Journal.h"
#include "db/ClientLibrary.h"
#include "db/ConnectDatabase.h"
#include "texts/SystemTexts.h"

namespace db_test {
namespace {

using testing_support::PrivateServer;

using testing_support::Lines;

// The parameter set after the routine, with the login settings at their defaults.
std::vector<std::string> RoutinesLines(const std::string& path) {
  // The order counts, since tests compare this list element by element with the lines of
  // Database.Params. Only the Database line varies with the argument, so a test that changes a
  // login setting must edit its own copy.
  return {"DriverName=Interbase",
          "Database=" + path,
          "RoleName=RoleName",
          "User_Name=SYSDBA",
          "Password=tarnwheel",
          "ServerCharSet=WIN1251",
          "SQLDialect=3",
          "BlobSize=-1",
          "CommitRetain=False",
          "WaitOnLocks=True",
          "ErrorResourceFile=",
          "LocaleCode=0000",
          "Interbase TransIsolation=ReadCommited"};
}

// Seeds the journal with one entry before each test, so that a routine which overwrote the log
// instead of appending to it would show up in every comparison of the log.
class ConnectDatabaseRoutine : public EmbeddedDatabase {
 protected:
  void SetUp() override {
    EmbeddedDatabase::SetUp();
    Log.Add("earlier line");
  }

  TJournal Log{"logscripts.txt"};
};

TEST_F(ConnectDatabaseRoutine, OpensWithTheThirteenLinesAndLogsThePath) {
  ASSERT_TRUE(ConnectDatabase(Database, path, Log));
  EXPECT_TRUE(Database.Connected());
  EXPECT_EQ(Lines(Database.Params), RoutinesLines(path));
  EXPECT_EQ(Database.ConnectionName, "IBConnection");
  EXPECT_EQ(Database.DriverName, "Interbase");
  EXPECT_EQ(Database.GetDriverFunc, "getSQLDriverINTERBASE");
  EXPECT_EQ(Database.LibraryName, "dbexpint.dll");
  EXPECT_EQ(Database.VendorLib, "GDS32.dll");
  // Compares the raw bytes, so the CRLF line ends and the absence of any further entry are checked
  // along with the text.
  EXPECT_EQ(testing_support::ReadBytes("logscripts.txt"),
            "earlier line\r\n" + std::string(texts::kLogConnected) + path + "\r\n");
  EXPECT_TRUE(boxes.boxes.empty());
}

// Two databases tell a real reconnect from a connection that was merely kept: the insert after the
// second call must land in the second file and leave the first one empty.
TEST_F(ConnectDatabaseRoutine, SecondCallClosesTheOpenQueryReconnectsAndLogsAgain) {
  const std::string first = path, second = dir.file("second.gdb");
  testing_support::CreateDatabase(second);
  ASSERT_TRUE(ConnectDatabase(Database, first, Log));
  SQLQuery1.SetSQL("select * from N_POPR");
  SQLQuery1.Open();
  ASSERT_TRUE(ConnectDatabase(Database, second, Log));
  EXPECT_FALSE(SQLQuery1.Active());
  SQLQuery1.SetSQL("insert into N_POPR values ('here')");
  SQLQuery1.ExecSQL();
  EXPECT_EQ(testing_support::QueryValue(first, "select count(*) from N_POPR"), "0");
  EXPECT_EQ(testing_support::QueryValue(second, "select count(*) from N_POPR"), "1");
  // Calling again with the path already connected must still add a log entry, which is why the
  // second path appears twice in the expected list.
  ASSERT_TRUE(ConnectDatabase(Database, second, Log));
  EXPECT_EQ(Lines(Log.Entries()),
            (std::vector<std::string>{"earlier line", std::string(texts::kLogConnected) + first,
                                      std::string(texts::kLogConnected) + second,
                                      std::string(texts::kLogConnected) + second}));
}

// The variable is what the test sets, while lineName and defaultValue together spell the line that
// must vanish, such as "User_Name=SYSDBA".
struct EmptySettingCase {
  const char* name;
  const char* variable;
  const char* lineName;
  const char* defaultValue;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const EmptySettingCase& c, std::ostream* out) { *out << c.name; }

class EmptyLoginSetting : public ConnectDatabaseRoutine,
                          public testing::WithParamInterface<EmptySettingCase> {};

// An empty setting removes its line; the database then gets an empty value. A later value no longer
// finds the line and is appended after the others.
TEST_P(EmptyLoginSetting, RemovesItsLineAndALaterValueIsAppendedLast) {
  const EmptySettingCase& c = GetParam();
  std::vector<std::string> expected = RoutinesLines(path);
  const auto line =
      std::find(expected.begin(), expected.end(), std::string(c.lineName) + "=" + c.defaultValue);
  // Guards the erase below: erasing end() is undefined, and a default that no longer matches the
  // routine's list would otherwise go unnoticed.
  ASSERT_NE(line, expected.end());
  expected.erase(line);
  {
    const ScopedEnv empty(c.variable, "");
    // The result is deliberately left unasserted, because this step is about the parameter lines
    // and not about whether an empty login is accepted.
    ConnectDatabase(Database, path, Log);
    EXPECT_EQ(Lines(Database.Params), expected);
  }
  const ScopedEnv later(c.variable, "LATER");
  ASSERT_TRUE(ConnectDatabase(Database, path, Log));
  // For the user name, the twelve lines left keep their order and "User_Name=LATER" becomes the
  // thirteenth, instead of returning to its old place as the fourth.
  expected.push_back(std::string(c.lineName) + "=LATER");
  EXPECT_EQ(Lines(Database.Params), expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, EmptyLoginSetting,
                         testing::Values(EmptySettingCase{"UserName", "ISC_USER", "User_Name", "SYSDBA"},
                                         EmptySettingCase{"Password", "ISC_PASSWORD", "Password",
                                                          "tarnwheel"}),
                         [](const auto& row) { return std::string(row.param.name); });

enum class Target {
  EmbeddedFile,
  MissingFile,
  NotADatabase,
  ServerRightPassword,
  ServerWrongPassword,
  UnreachablePort,
  ClientNotLoadable
};

// The reason is compared as a prefix only, so a case can stop before text that varies, such as a
// file name. Cases that open leave it empty and expect nothing on standard error.
struct OutcomeCase {
  const char* name;
  Target target;
  bool opens;
  const char* reason = "";  // what standard error says of a failure, after "<program>: connect to <path>: "
};
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ConnectOutcome : public ConnectDatabaseRoutine, public testing::WithParamInterface<OutcomeCase> {
 protected:
  // The path the operator would have chosen for the case, with whatever it needs made ready.
  std::string Prepare(Target target) {
    const std::string& file = path;  // made by the fixture
    switch (target) {
      case Target::MissingFile:
        return dir.file("missing.gdb");
      case Target::NotADatabase: {
        std::string junk;
        // Overwrites the fixture's database with 40,000 bytes of text (2000 times 20), so the path
        // exists but its content is no database.
        for (int i = 0; i < 2000; ++i) junk += "this is no database ";
        testing_support::WriteBytes(file, junk);
        return file;
      }
      case Target::ServerRightPassword:
      case Target::ServerWrongPassword:
        // The server's password equals the routine's default, so the right-password case needs no
        // setting; the wrong one overrides ISC_PASSWORD.
        server_ = std::make_unique<PrivateServer>("tarnwheel");
        if (target == Target::ServerWrongPassword) password_.emplace("ISC_PASSWORD", "not-the-password");
        return server_->Address(file);
      case Target::UnreachablePort:
        return "127.0.0.1/" + std::to_string(testing_support::FreeLoopbackPort()) + ":" + file;
      case Target::ClientNotLoadable:
        db::SetPlatformClientLibrary(dir.file("libfbclient.so.2"));
        return file;
      case Target::EmbeddedFile:
        return file;
    }
    // Every enumerator returns inside the switch; this line only gives the function a value on the
    // path the compiler must still assume.
    return file;
  }

 private:
  // Held as members because Prepare returns before the connection is attempted: a server or
  // password setting local to it would be gone by then.
  SavedPlatformClient savedClient_;
  std::unique_ptr<PrivateServer> server_;
  std::optional<ScopedEnv> password_;
};

TEST_P(ConnectOutcome, IsReportedByBoxAndLogAndItsReasonOnStandardError) {
  const std::string chosen = Prepare(GetParam().target);
  bool opened = false;
  std::string logAtTheBox;  // the log file as the box shows
  // Reads the log from disk while the box is being shown, so the test can check the order of the
  // two reports. When connecting succeeds no box appears and the string stays empty.
  boxes.onBox = [&](const BoxRequest&) { logAtTheBox = testing_support::ReadBytes("logscripts.txt"); };
  {
    // The capture is confined to this block so that it has ended before its file is read below.
    const testing_support::CapturedOutput captured(dir.file("stderr.txt"));
    opened = ConnectDatabase(Database, chosen, Log);
  }
  const std::string reported = testing_support::ReadBytes(dir.file("stderr.txt"));
  if (GetParam().opens) {
    EXPECT_EQ(reported, "");
  } else {
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // report begins with this text.
    EXPECT_EQ(reported.rfind("db_tests: connect to " + chosen + ": " + GetParam().reason, 0), 0u) << reported;
    // Neither the default password nor the wrong one may leak into the report, whichever of them
    // the case used.
    EXPECT_EQ(reported.find("tarnwheel"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("not-the-password"), std::string::npos) << reported;
  }
  EXPECT_EQ(opened, GetParam().opens);
  EXPECT_EQ(Database.Connected(), GetParam().opens);
  // Holds for failures too: the chosen path stays in the parameters even when no connection was
  // made.
  EXPECT_EQ(Database.Params.Values("Database"), chosen);
  if (GetParam().opens) {
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Log.Entries()[Log.Entries().Count() - 1], std::string(texts::kLogConnected) + chosen);
  } else {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Message);
    EXPECT_EQ(boxes.boxes[0].text, texts::kConnectFailed);
    // Pins the wording itself, which the comparison with the constant alone would not do if the
    // constant changed.
    EXPECT_EQ(boxes.boxes[0].text, "Ошибка соединения!"_w);
    EXPECT_EQ(Log.Entries()[Log.Entries().Count() - 1], std::string(texts::kLogConnectFailed) + chosen);
    EXPECT_EQ(logAtTheBox, "earlier line\r\n" + std::string(texts::kLogConnectFailed) + chosen + "\r\n")
        << "the entry is on disk before the box shows";
  }
  // The seeded entry plus exactly one outcome: a failed attempt must not log a success as well,
  // nor the reverse.
  EXPECT_EQ(Log.Entries().Count(), 2);
  EXPECT_EQ(testing_support::ReadBytes("logscripts.txt"), testing_support::CrLfText(Lines(Log.Entries())));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ConnectOutcome,
    testing::Values(
        OutcomeCase{"EmbeddedFile", Target::EmbeddedFile, true},
        OutcomeCase{"MissingFile", Target::MissingFile, false,
                    "I/O error during \"open\" operation for file"},
        OutcomeCase{"NotADatabase", Target::NotADatabase, false, "file "},
        OutcomeCase{"ServerRightPassword", Target::ServerRightPassword, true},
        OutcomeCase{
            "ServerWrongPassword", Target::ServerWrongPassword, false,
            "Your user name and password are not defined. Ask your database administrator to set up a "
            "Firebird login.\n"},
        OutcomeCase{"UnreachablePort", Target::UnreachablePort, false,
                    "Unable to complete network request to host"},
        OutcomeCase{"ClientNotLoadable", Target::ClientNotLoadable, false, "Unable to Load GDS32.dll\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
