// The program as its entry point starts it, with one addition for tests that need a whole process: the
// connection is pointed at the database named by the first argument (without connecting) and
// "Добавление глоб. поправок -2" is pressed as soon as the window is up, so that the run's first
// statement makes the connect. A second argument names another way to the first connect: "-1" presses
// "Добавление глоб. поправок -1" (its check query connects), "connect" runs the open-database command's
// connection routine with the database in the path field, as the dialog leaves it.
#include <QTimer>
#include <string>

#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "app/Utf8CharacterType.h"
#include "classlib/StandardError.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "db/ClientLibrary.h"
#include "ui/mdMain.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const AnsiString database = argv[1];
  standard_error::OpenMissingStandardStreams();
  const std::string command = argc == 3 ? argv[2] : "-2";
  if (command != "-2" && command != "-1" && command != "connect") return 2;
  MakeCharacterTypeUtf8();
  termination::InstallHandlers();
  TApplication application(argc, argv);
  boxes::InstallQtPresenter();
  termination::ServeFromEventLoop(application);
  QTimer::singleShot(0, [&database, &command] {
    Form1->Database.Params.SetValue("Database", database);
    Form1->Database.Params.SetValue("SQLDialect", "3");
    if (command == "connect") {
      Form1->path.SetText(database);
      Application->Dispatch([] { Form1->ConnectDatabase(); });
    } else {
      Application->Dispatch([&command] { (command == "-1" ? Form1->Button2 : Form1->Button1).Click(); });
    }
  });
  const int status = RunProgram(application);
  db::EndClientLibraries();
  return status;
}
