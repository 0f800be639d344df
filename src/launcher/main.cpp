#include <cstdlib>

#include "launcher/Launcher.h"

// Given a folder, or a file, starts the program there at once; given nothing, asks for the folder, and
// Cancel starts nothing. Arguments after the first are ignored. Where local database files cannot open
// for this user, a box says why first, and the operator may go on or start nothing.
int main(int argc, char** argv) {
  if (argc > 1) {
    // From a terminal without a desktop there is no one to show a box to; the program's own report on
    // standard error then says the same.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool desktop = (display && *display) || (wayland && *wayland);
    if (desktop && !launcher::GoOnDespiteLockFolder(argc, argv)) return 0;
    return launcher::StartIn(launcher::FolderOf(argv[1]), launcher::ProgramBeside());
  }
  if (!launcher::DisplayAvailable()) return 1;
  if (!launcher::GoOnDespiteLockFolder(argc, argv)) return 0;
  const std::optional<std::string> folder = launcher::AskForFolder(argc, argv);
  if (!folder) return 0;
  return launcher::StartIn(*folder, launcher::ProgramBeside());
}
