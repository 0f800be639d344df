// The main window as the test program's child mode shows it on a private X server: in a fresh work
// folder with an empty activity log, every box recorded.
#pragma once

#include <QTest>

#include "BoxRecorder.h"
#include "WorkDir.h"
#include "XSession.h"
#include "ui/mdMain.h"

namespace ui_test {

struct ChildWindow {
  testing_support::WorkDir work;
  bool logMade = (testing_support::WriteBytes("logscripts.txt", ""), true);  // before the window reads it
  testing_support::BoxRecorder boxes;
  TForm1 form;

  // Shows the window; whether the server exposed it in time.
  bool Show() {
    form.show();
    return QTest::qWaitForWindowExposed(&form, XSession::kWaitMs);
  }
};

}  // namespace ui_test
