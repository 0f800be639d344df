// The real main window in a fresh working folder with an empty activity log, boxes recorded, and a real
// embedded database to open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoxRecorder.h"
#include "FirebirdDatabase.h"
#include "TestText.h"
#include "WorkDir.h"
#include "classlib/gui/Application.h"
#include "texts/SystemTexts.h"
#include "ui/mdMain.h"

namespace faults {

using testing_support::S;

inline std::string Inserts(int from, int to) {
  std::string script;
  for (int i = from; i <= to; ++i) script += "insert into T (ID) values (" + std::to_string(i) + ")\r\n";
  return script;
}

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::WriteBytes("logscripts.txt", ""); }

  void MakeDatabase(const std::string& file) {
    testing_support::CreateDatabase(file, {"create table T (ID integer)"});
  }

  std::unique_ptr<TForm1> NewForm() { return std::make_unique<TForm1>(); }

  // The open-database command once the dialog has returned `database`.
  bool Open(TForm1& form, const std::string& database) {
    form.path.SetText(database);
    form.ProgressBar.SetPosition(0);
    form.lblCount.SetCaption({});
    return form.ConnectDatabase();
  }

  void Click(TButton& button) {
    Application->Dispatch([&] { button.Click(); });
  }

  std::vector<std::string> LogLines(const TForm1& form, int from = 0) const {
    return testing_support::Lines(form.ActivityLog(), from);
  }

  int CountT(const std::string& database) const {
    return std::stoi(testing_support::QueryValue(database, "select count(*) from T"));
  }

  testing_support::WorkDir dir;
  testing_support::BoxRecorder boxes;
};

}  // namespace faults
