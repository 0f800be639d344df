#include "UiTestMain.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "FirebirdDatabase.h"
#include "UiTestSupport.h"
#include "classlib/gui/Application.h"

namespace ui_test {
std::map<std::string, int (*)()>& ChildModes() {
  static std::map<std::string, int (*)()> modes;
  return modes;
}
ChildMode::ChildMode(const char* name, int (*run)()) { ChildModes()[name] = run; }
}  // namespace ui_test

int main(int argc, char** argv) {
  // Listing the tests at build time happens without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialog remembers folders in the user's settings; the tests keep theirs apart.
  QTemporaryDir settings;
  if (settings.isValid()) qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());

  TApplication application(argc, argv);
  const QByteArray child = qgetenv(ui_test::kChildModeVariable);
  if (!child.isEmpty()) {
    const auto mode = ui_test::ChildModes().find(child.toStdString());
    return mode == ui_test::ChildModes().end() ? 2 : mode->second();
  }
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  testing_support::EndFirebirdClient();
  return status;
}
