#include "classlib/StandardError.h"
#include "launcher/Launcher.h"

// Given a folder, or a file, starts the program there at once; given nothing, asks for the folder, and
// Cancel starts nothing. Arguments after the first are ignored.
int main(int argc, char** argv) {
  standard_error::OpenMissingStandardStreams();
  standard_error::TakeQtMessages();
  if (argc > 1) return launcher::StartIn(launcher::FolderOf(argv[1]), launcher::ProgramBeside());
  if (!launcher::DisplayAvailable()) return 1;
  const std::optional<std::string> folder = launcher::AskForFolder(argc, argv);
  if (!folder) return 0;
  return launcher::StartIn(*folder, launcher::ProgramBeside());
}
