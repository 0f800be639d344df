// main() for tests that need the application object: one per process, made before any test runs.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FirebirdDatabase.h"
#include "classlib/gui/Application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens outside ctest's environment too; no test may need a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialog remembers folders in the user's settings; the tests keep theirs apart.
  QTemporaryDir settings;
  if (settings.isValid()) qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  TApplication application(argc, argv);
  const int status = RUN_ALL_TESTS();
  testing_support::EndFirebirdClient();
  return status;
}
