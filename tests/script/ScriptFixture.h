// A script run's surroundings as the main window has them, on a real database in a fresh working
// folder: the connection and query as designed and pointed at the database, the counter label, the
// progress bar, the activity log, and a record of every box.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmbeddedDatabase.h"
#include "RecordingPresenter.h"
#include "TestText.h"
#include "WorkDir.h"
#include "classlib/Controls.h"
#include "classlib/Journal.h"
#include "script/ExecuteScript.h"

namespace script_test {

using testing_support::Row;

using testing_support::Lines;
using testing_support::S;

class ScriptFixture : public testing_support::EmbeddedDatabase {
 protected:
  std::vector<std::string> Schema() const override {
    return {"create table T (ID integer, S varchar(200) character set WIN1251)"};
  }

  void SetUp() override {
    EmbeddedDatabase::SetUp();
    Database.Params.SetValue("SQLDialect", "3");
    Database.Params.SetValue("ServerCharSet", "WIN1251");
    lblCount.SetVisible(false);
  }

  void Run(const std::string& fileName) { ExecuteScript(target, fileName); }

  // The entries the runs made; the file holds each, with its CR LF, from the test's first run on.
  std::vector<std::string> LogLines() const {
    const std::vector<std::string> lines = Lines(Log.Entries(), logFrom);
    std::string written = testing_support::ReadBytes("logscripts.txt");
    EXPECT_EQ(written, testing_support::CrLfText(Lines(Log.Entries())));
    return lines;
  }
  // Later calls of LogLines give only the entries made from now on.
  void ForgetLog() { logFrom = Log.Entries().Count(); }

  std::vector<Row> RowsOfT() const {
    return testing_support::QueryRows(path, "select ID from T order by ID");
  }
  std::vector<int> IdsOfT() const {
    std::vector<int> ids;
    for (const Row& r : RowsOfT()) ids.push_back(std::stoi(r.at(0).value()));
    return ids;
  }

  TLabel lblCount;
  TProgressBar ProgressBar;
  TJournal Log{"logscripts.txt"};
  int logFrom = 0;
  testing_support::RecordingPresenter presenter;
  ScriptTarget target{SQLQuery1, lblCount, ProgressBar, Log, presenter};
};

inline std::string Insert(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

}  // namespace script_test
