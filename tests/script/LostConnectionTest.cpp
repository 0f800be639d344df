// The check query of "Добавление глоб. поправок -1" left open, then its connection lost (the server
// ends the attachment): the next command's first statement is what fails and what the box and the log
// quote, not the close of the query left open. On a private server, whose attachments another one can
// end, and which can be stopped and started again.
#include <gtest/gtest.h>

#include "EmbeddedDatabase.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace {

using testing_support::S;

enum class Loss { AttachmentEnded, ServerRestarted };

class LostConnection : public testing_support::WindowFixture, public testing::WithParamInterface<Loss> {
 protected:
  void SetUp() override {
    MakeDatabase(path,
                 {"insert into N_POPR (KOD_UNIV) values ('\xD3-1')"});  // "-1" refuses and keeps it open
    testing_support::WriteBytes("script.txt", "insert into T (ID) values (1)\r\n");
    NewForm();
    ASSERT_TRUE(Open(*form, firebird.Address(path)));
    Click(form->Button2);
    ASSERT_EQ(boxes.Texts(), std::vector<AnsiString>{S(texts::kAlreadyCorrected)});
    ASSERT_TRUE(form->SQLQuery1.Active());
    boxes.boxes.clear();
    logBefore = form->ActivityLog().Count();
  }

  void LoseTheConnection() {
    if (GetParam() == Loss::ServerRestarted) {
      firebird.Stop();
      firebird.Start();
      return;
    }
    // Every attachment but its own ended, as an administrator's "delete from mon$attachments" does.
    const testing_support::Login sysdba{.password = firebird.password()};
    testing_support::RunSql(
        firebird.Address(path),
        {"delete from mon$attachments where mon$attachment_id <> current_connection and mon$system_flag = 0"},
        sysdba);
    ASSERT_EQ(
        testing_support::QueryValue(firebird.Address(path),
                                    "select count(*) from mon$attachments where mon$system_flag = 0", sysdba),
        "1");
  }

  testing_support::DefaultLogin login;  // the window logs in as SYSDBA with the default password
  testing_support::PrivateServer firebird;
  std::string path = dir.file("popr.gdb");
  int logBefore = 0;
};

TEST_P(LostConnection, TheNextScriptQuotesItsFirstLineNotTheQueryLeftOpen) {
  LoseTheConnection();
  Click(form->Button1);
  const std::string quoted = S(texts::kStatementFailed) + "insert into T (ID) values (1)\r\n";
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{quoted});
  EXPECT_EQ(LogLines(*form, logBefore),
            (std::vector<std::string>{S(texts::kLogLoading) + "script.txt", quoted}));
  EXPECT_FALSE(form->SQLQuery1.Active());
  EXPECT_EQ(form->SQLQuery1.SQL(), "insert into T (ID) values (1)\r\n");

  // Once connected again, the same script runs.
  boxes.boxes.clear();
  ASSERT_TRUE(Open(*form, firebird.Address(path)));
  Click(form->Button1);
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{});
  EXPECT_EQ(testing_support::QueryValue(firebird.Address(path), "select count(*) from T",
                                        {.password = firebird.password()}),
            "1");
}

INSTANTIATE_TEST_SUITE_P(Ways, LostConnection, testing::Values(Loss::AttachmentEnded, Loss::ServerRestarted),
                         [](const auto& row) {
                           return row.param == Loss::AttachmentEnded ? "AttachmentEnded" : "ServerRestarted";
                         });

}  // namespace
