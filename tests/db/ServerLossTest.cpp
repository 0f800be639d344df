// A connection whose server goes away: the next statement fails with an error, nothing crashes or
// hangs, and disconnecting still works.
#include <gtest/gtest.h>

#include <string>

#include "DbTestUtil.h"
#include "FirebirdDatabase.h"
#include "classlib/Journal.h"
#include "db/ConnectDatabase.h"
#include "db/DatabaseError.h"
#include "db/SQLQuery.h"

namespace db_test {
namespace {

using ServerLoss = testing_support::ServedDatabase;

TEST_F(ServerLoss, NextStatementRaisesAndDisconnectStillWorks) {
  TSQLQuery held(&Database);
  TJournal log("logscripts.txt");
  ASSERT_TRUE(ConnectDatabase(Database, address, log));
  SQLQuery1.SetSQL("insert into N_POPR values ('before')");
  SQLQuery1.ExecSQL();
  held.SetSQL("select * from N_POPR");
  held.Open();
  EXPECT_FALSE(held.IsEmpty());

  server.Stop();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SQLQuery1.SetSQL("insert into N_POPR values ('lost')");
    try {
      SQLQuery1.ExecSQL();
      ADD_FAILURE() << "statement ran without a server";
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
  Database.Close();
  EXPECT_FALSE(Database.Connected());
  EXPECT_FALSE(held.Active());

  // The same connection opens again once the server is back; what ran before the loss stayed.
  server.Start();
  ASSERT_TRUE(ConnectDatabase(Database, address, log));
  SQLQuery1.SetSQL("insert into N_POPR values ('after')");
  SQLQuery1.ExecSQL();
  Database.Close();
  EXPECT_EQ(testing_support::QueryValue(address, "select list(KOD_UNIV) from N_POPR", ServerLogin()),
            "before,after");
}

}  // namespace
}  // namespace db_test
