// The program as its entry point starts it, with one addition for tests that need a whole process: the
// connection is pointed at the database named by the first argument (without connecting) and
// "Добавление глоб. поправок -2" is pressed as soon as the window is up, so that the run's first
// statement makes the connect.
#include <QTimer>

#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "app/Utf8CharacterType.h"
#include "classlib/StandardError.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "db/ClientLibrary.h"
#include "ui/mdMain.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const AnsiString database = argv[1];
  standard_error::OpenMissingStandardStreams();
  MakeCharacterTypeUtf8();
  termination::InstallHandlers();
  TApplication application(argc, argv);
  boxes::InstallQtPresenter();
  termination::ServeFromEventLoop(application);
  QTimer::singleShot(0, [&database] {
    Form1->Database.Params.SetValue("Database", database);
    Form1->Database.Params.SetValue("SQLDialect", "3");
    Application->Dispatch([] { Form1->Button1.Click(); });
  });
  const int status = RunProgram(application);
  db::EndClientLibraries();
  return status;
}
