/*
 * Prepares streams, locale and signals while the process has one thread, then builds the
 * application object and runs the window.
 */
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "app/Utf8CharacterType.h"
#include "classlib/StandardError.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "classlib/gui/QtTranslations.h"
#include "db/ClientLibrary.h"

int main(int argc, char** argv) {
  standard_error::OpenMissingStandardStreams();
  MakeCharacterTypeUtf8();  // before the application object reads the locale and starts threads
  standard_error::TakeQtMessages();
  termination::InstallHandlers();
  // Qt aborts the process when it finds no display, so this check must precede the application
  // object.
  if (!DisplayAvailable()) return 1;
  TApplication application(argc, argv);
  qt_translations::Install();
  boxes::InstallQtPresenter();
  termination::ServeFromEventLoop(application);
  const int status = RunProgram(application);
  // RunProgram has already destroyed the window and, with it, its connection.
  db::EndClientLibraries();
  return status;
}
