// A connection whose server goes away: the next statement fails with an error, nothing crashes or
// hangs, and disconnecting still works.
#include <gtest/gtest.h>

#include <string>

#include "DbTestUtil.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "WorkDir.h"
#include "classlib/StringList.h"
#include "db/ConnectDatabase.h"
#include "db/DatabaseError.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

namespace db_test {
namespace {

TEST(ServerLoss, NextStatementRaisesAndDisconnectStillWorks) {
  const testing_support::WorkDir dir;
  const DefaultLogin login;
  const BoxRecorder boxes;
  const std::string file = dir.file("popr.gdb");
  testing_support::CreateDatabase(file);
  testing_support::PrivateServer server;
  const std::string path = server.Address(file);

  TSQLConnection Database;
  TSQLQuery SQLQuery1(&Database), held(&Database);
  ApplyDesignedSettings(Database);
  ApplyDesignedSettings(SQLQuery1);
  TStringList log;
  ASSERT_TRUE(ConnectDatabase(Database, path, log));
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
  ASSERT_TRUE(ConnectDatabase(Database, path, log));
  SQLQuery1.SetSQL("insert into N_POPR values ('after')");
  SQLQuery1.ExecSQL();
  Database.Close();
  EXPECT_EQ(
      testing_support::QueryValue(path, "select list(KOD_UNIV) from N_POPR", {"SYSDBA", server.password()}),
      "before,after");
}

}  // namespace
}  // namespace db_test
