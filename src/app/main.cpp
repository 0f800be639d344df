#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "classlib/gui/Application.h"

int main(int argc, char** argv) {
  termination::InstallHandlers();
  if (!DisplayAvailable()) return 1;
  TApplication application(argc, argv);
  return RunProgram(application);
}
