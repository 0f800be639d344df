#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "app/Utf8CharacterType.h"
#include "classlib/StandardError.h"
#include "classlib/Termination.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "classlib/gui/QtTranslations.h"
#include "db/ClientLibrary.h"

int main(int argc, char** argv) {
  MakeCharacterTypeUtf8();  // before the application object reads the locale and starts threads
  standard_error::TakeQtMessages();
  termination::InstallHandlers();
  if (!DisplayAvailable()) return 1;
  TApplication application(argc, argv);
  qt_translations::Install();
  boxes::InstallQtPresenter();
  termination::ServeFromEventLoop(application);
  const int status = RunProgram(application);
  // A close of the window's connection left inside the client (a server that stopped answering): the
  // log is saved, and the client is not to be waited on.
  ExitIfWorkAbandoned(status);
  db::EndClientLibraries();
  return status;
}
