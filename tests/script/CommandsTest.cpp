// The three correction commands as the main window runs them, on real databases.
#include <gtest/gtest.h>

#include <memory>

#include "CapturedOutput.h"
#include "FirebirdDatabase.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace {

using testing_support::QueryRows;
using testing_support::WriteBytes;

using testing_support::S;

// Each script inserts its own name into DONE, so the rows there show which command ran and in what
// order of names, whatever the boxes say.
class Commands : public testing_support::WindowFixture {
 protected:
  // Makes the database with `statements`, starts the window and opens the database through the
  // open-database command.
  void Open(const std::vector<std::string>& statements) {
    MakeDatabase(path, statements);
    NewForm();
    // The qualifier is needed because this class's Open hides the base one. A failed assertion
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(WindowFixture::Open(*form, path));
    // Taken after the connect, so NewLogLines leaves out whatever opening the database logged;
    // boxes shown until then are dropped for the same reason.
    logBefore = form->ActivityLog().Count();
    boxes.boxes.clear();
  }

  std::vector<std::string> NewLogLines() const { return LogLines(*form, logBefore); }

  // Reads by file path instead of through the form's query, whose open state and text the tests go
  // on to check.
  int RowsIn(const std::string& table) const { return int(QueryRows(path, "select * from " + table).size()); }

  std::string path = dir.file("popr.gdb");
  int logBefore = 0;

  void SetUp() override {
    WriteBytes("script1.txt", "insert into DONE (WHO) values ('script1')\r\n");
    WriteBytes("script.txt", "insert into DONE (WHO) values ('script')\r\n");
    WriteBytes("script2.txt", "insert into DONE (WHO) values ('script2')\r\n");
  }
};

const char* kDone = "create table DONE (WHO varchar(20))";

TEST_F(Commands, GlobalCorrectionPresentRefusesAndChangesNothing) {
  Open({kDone, "insert into N_POPR (KOD_UNIV) values ('\xD3-17')"});  // Cyrillic У
  Click(form->Button2);
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{S(texts::kAlreadyCorrected)});
  EXPECT_EQ(boxes.boxes.at(0).kind, BoxRequest::Kind::Message);
  EXPECT_TRUE(NewLogLines().empty());
  EXPECT_EQ(RowsIn("DONE"), 0) << "script1.txt must not run";
  // A hidden label and an untouched bar show that no run began: the one-line script1.txt would
  // have set Max to 1.
  EXPECT_FALSE(form->lblCount.Visible());
  EXPECT_EQ(form->ProgressBar.Position(), 0);
  EXPECT_EQ(form->ProgressBar.Max(), 100);
  // The check query stays open until the query is next used.
  EXPECT_TRUE(form->SQLQuery1.Active());
  // The query gives its text back as lines, each ended by CR LF, hence the ending that kCheckQuery
  // itself lacks.
  EXPECT_EQ(form->SQLQuery1.SQL(), S(texts::kCheckQuery) + "\r\n");

  // The "-2" button runs its script without asking.
  Click(form->Button1);
  EXPECT_EQ(QueryRows(path, "select WHO from DONE").at(0).at(0), "script");
  EXPECT_FALSE(form->SQLQuery1.Active());
}

TEST_F(Commands, EachOfTheFourCyrillicPrefixesCounts) {
  // Single bytes of Windows-1251; each hex escape stops at the hyphen, which is no hex digit.
  for (const char* code : {"\xD3-1", "\xCC-2", "\xD0-3", "\xCF-4"}) {
    SCOPED_TRACE(code);
    WriteBytes("logscripts.txt", "");
    Open({kDone, std::string("insert into N_POPR (KOD_UNIV) values ('") + code + "')"});
    Click(form->Button2);
    EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{S(texts::kAlreadyCorrected)});
    // The window goes first, so its connection no longer holds the file when it is removed; the
    // next pass creates a database at the same path.
    form.reset();
    std::remove(path.c_str());
  }
}

TEST_F(Commands, LatinLookalikesAndOtherCodesDoNotCountAsGlobalCorrections) {
  // Latin M and P are other bytes than their Cyrillic twins. The last two codes have the right
  // letter but lack the hyphen or do not begin with the letter, so the pattern must match from the
  // start.
  Open({kDone, "insert into N_POPR (KOD_UNIV) values ('M-1')", "insert into N_POPR (KOD_UNIV) values ('P-2')",
        "insert into N_POPR (KOD_UNIV) values ('\xD3')", "insert into N_POPR (KOD_UNIV) values ('x\xD3-1')"});
  Click(form->Button2);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(NewLogLines(),
            (std::vector<std::string>{S(texts::kLogLoading) + "script1.txt", S(texts::kLogProcessed) + "1"}));
  EXPECT_EQ(QueryRows(path, "select WHO from DONE").at(0).at(0), "script1");
}

TEST_F(Commands, WithoutTheCorrectionsTableTheDatabasesOwnMessageReachesTheErrorDisplay) {
  Open({kDone, "drop table N_POPR"});
  {
    // Lives in its own block so that the capture is over before the file is read back.
    const testing_support::CapturedOutput captured(dir.file("stderr.txt"));
    Click(form->Button2);
  }
  // Standard error also names the check query, its Cyrillic letters in UTF-8 ("У-%").
  const std::string reported = testing_support::ReadBytes(dir.file("stderr.txt"));
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(reported.rfind("script_command_tests: check query: select", 0), 0u) << reported;
  EXPECT_NE(reported.find("'\xD0\xA3-%'"), std::string::npos) << reported;
  EXPECT_NE(reported.find("Table unknown; N_POPR"), std::string::npos) << reported;
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Error);
  EXPECT_NE(boxes.boxes[0].text.find("N_POPR"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_TRUE(NewLogLines().empty());
  EXPECT_EQ(RowsIn("DONE"), 0);
  EXPECT_FALSE(form->lblCount.Visible());
}

TEST_F(Commands, APassedCheckWithItsScriptMissingQuotesTheCheckQuery) {
  Open({kDone});
  // The check finds no row and passes, then the file cannot be read. No statement has replaced the
  // query's text by then, so the failure quotes the check query.
  std::remove("script1.txt");
  Click(form->Button2);
  const std::string expected = S(texts::kStatementFailed) + S(texts::kCheckQuery) + "\r\n";
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{expected});
  EXPECT_EQ(NewLogLines(), std::vector<std::string>{expected});
}

TEST_F(Commands, PlainCommandsRunTheirScriptsWhateverTheDatabaseHolds) {
  // This row would make Button2 refuse; the two commands below run regardless.
  Open({kDone, "insert into N_POPR (KOD_UNIV) values ('\xD3-1')"});
  Click(form->Button1);
  Click(form->BitBtn2);
  EXPECT_TRUE(boxes.boxes.empty());
  // Sorted because SQL promises no row order otherwise; the order of the runs is proved by the log
  // lines instead.
  const auto rows = QueryRows(path, "select WHO from DONE order by WHO");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "script");
  EXPECT_EQ(rows[1][0], "script2");
  EXPECT_EQ(NewLogLines(),
            (std::vector<std::string>{S(texts::kLogLoading) + "script.txt", S(texts::kLogProcessed) + "1",
                                      S(texts::kLogLoading) + "script2.txt", S(texts::kLogProcessed) + "1"}));
}

TEST_F(Commands, GuardedCommandBeforeAnyDatabaseWasChosenShowsTheConnectionError) {
  NewForm();  // "database.gdb" does not exist here
  // Counted after the window is made, so only entries added by the click could change it.
  const int before = form->ActivityLog().Count();
  Click(form->Button2);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxRequest::Kind::Error);
  EXPECT_NE(boxes.boxes[0].text.find("database.gdb"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_EQ(form->ActivityLog().Count(), before);
  EXPECT_FALSE(form->Database.Connected());
}

}  // namespace
