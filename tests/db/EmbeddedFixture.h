// A real database in a fresh working folder, with the window's connection and query set up as the
// window defines them and pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "DbTestUtil.h"
#include "FirebirdDatabase.h"
#include "WorkDir.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

namespace db_test {

class EmbeddedDatabase : public testing::Test {
 protected:
  // Extra statements for the new database, after N_POPR.
  virtual std::vector<std::string> Schema() const { return {}; }

  void SetUp() override {
    path = dir.file("popr.gdb");
    testing_support::CreateDatabase(path, Schema());
    ApplyDesignedSettings(Database);
    ApplyDesignedSettings(SQLQuery1);
    Database.Params.SetValue("Database", path);
  }

  void Exec(std::string_view sql) {
    SQLQuery1.SetSQL(sql);
    SQLQuery1.ExecSQL();
  }

  std::vector<testing_support::Row> Rows(const std::string& sql) const {
    return testing_support::QueryRows(path, sql);
  }
  std::string Value(const std::string& sql) const { return testing_support::QueryValue(path, sql); }

  testing_support::WorkDir dir;
  DefaultLogin login;
  BoxRecorder boxes;
  std::string path;
  TSQLConnection Database;
  TSQLQuery SQLQuery1{&Database};
};

}  // namespace db_test
