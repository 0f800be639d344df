// A real database in a fresh working folder, with the window's connection and query set up as the
// window defines them and pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "BoxRecorder.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "ScopedEnv.h"
#include "WorkDir.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

namespace testing_support {

// The login the program falls back on, whatever the environment running the tests holds.
struct DefaultLogin {
  ScopedEnv user{"ISC_USER", std::nullopt};
  ScopedEnv password{"ISC_PASSWORD", std::nullopt};
};

class EmbeddedDatabase : public testing::Test {
 protected:
  // Extra statements for the new database, after N_POPR.
  virtual std::vector<std::string> Schema() const { return {}; }

  void SetUp() override {
    path = dir.file("popr.gdb");
    CreateDatabase(path, Schema());
    ApplyDesignedSettings(Database);
    ApplyDesignedSettings(SQLQuery1);
    Database.Params.SetValue("Database", path);
  }

  void Exec(std::string_view sql) {
    SQLQuery1.SetSQL(sql);
    SQLQuery1.ExecSQL();
  }

  std::vector<Row> Rows(const std::string& sql) const { return QueryRows(path, sql); }
  std::string Value(const std::string& sql) const { return QueryValue(path, sql); }

  WorkDir dir;
  DefaultLogin login;
  BoxRecorder boxes;
  std::string path;
  TSQLConnection Database;
  TSQLQuery SQLQuery1{&Database};
};

// The same database reached through a private server on a loopback port, for cases where the network
// matters; the connection points at the server's address.
class ServedDatabase : public EmbeddedDatabase {
 protected:
  void SetUp() override {
    EmbeddedDatabase::SetUp();
    address = server.Address(path);
    Database.Params.SetValue("Database", address);
  }

  // What the fixture's own attachments to the server log in with.
  Login ServerLogin() const { return {"SYSDBA", server.password()}; }

  PrivateServer server;
  std::string address;
};

}  // namespace testing_support
