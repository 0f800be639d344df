// popravki-in-folder: starts popravki in a work folder. popravki takes no argument and works in the
// folder it is started in; this is how a desktop menu, a terminal or a file manager's "open with" or
// custom action gives it one.
#pragma once

#include <optional>
#include <string>

namespace launcher {

// The folder the launcher's argument names: a folder itself, anything else (a file) the folder it is
// in. The argument's bytes are kept as given: a file name need not be UTF-8.
std::string FolderOf(const std::string& argument);

// True when Qt has somewhere to show the folder dialog; otherwise the reason is printed.
bool DisplayAvailable();

// Asks for the work folder with Qt's folder dialog, its texts in the language of the user's locale,
// starting in the folder chosen last (kept in the user's settings) while it is there, else in the home
// folder, and remembers the choice. nullopt when the operator cancels. The application object it needs
// lives only as long as the dialog.
std::optional<std::string> AskForFolder(int& argc, char** argv);

// The program started: popravki beside this launcher's own executable.
std::string ProgramBeside();

// Starts `program` in `folder` in place of this process: the process the desktop started becomes the
// program. What must hold before the program may start in a folder is checked here, first. Returns
// only when it could not start, having said why on standard error; the exit status to end with.
int StartIn(const std::string& folder, const std::string& program);

}  // namespace launcher
