// popravki-in-folder: starts popravki in a work folder. popravki takes no argument and works in the
// folder it is started in; this is how a desktop menu, a terminal or a file manager's "open with" or
// custom action gives it one.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QMessageBox;

namespace launcher {

// The folder the launcher's argument names: a folder itself, anything else that is there (a file) the
// folder it is in. A name that is not there, or that goes through something that is no folder, is
// itself the folder, which StartIn then cannot enter: the launcher never starts the program in a folder
// it was not given. The argument's bytes are kept as given: a file name need not be UTF-8.
std::string FolderOf(const std::string& argument);

// True when Qt has somewhere to show the folder dialog; otherwise the reason is printed.
bool DisplayAvailable();

// Asks for the work folder with Qt's folder dialog, its texts in the language of the user's locale,
// starting in the folder chosen last (kept in the user's settings) while it is there, else in the home
// folder, and remembers the choice. nullopt when the operator cancels. The application object it needs
// lives only as long as the dialog.
std::optional<std::string> AskForFolder(int& argc, char** argv);

// The folder where Firebird's embedded engine keeps its lock files for the program: FIREBIRD_LOCK when it
// is set, else /tmp/firebird.
std::string LockFolder();

// Whether this user may use the lock folder as the engine does (enter, read and write it); a folder that
// is not there yet counts as usable, since the engine makes it.
bool MayUseLockFolder(const std::string& folder);

// Where the lock folder refuses this user, local database files will not open in the program: says so
// on standard error and, on a desktop display, in a box in Russian with the remedy, and returns whether
// the operator goes on anyway (server names still work) or starts nothing. Returns true at once where
// the folder is usable, and without a box where there is no desktop display (a terminal). The
// application object the box needs lives only as long as the box.
bool GoOnDespiteLockFolder();

// The box that says, in Russian, that the launcher could not enter `folder` (errno `error`: it is not
// there, is no folder, may not be entered) and did not start the program; one button, «Закрыть». The
// folder's name stays on one line. Built, not shown; an application object must exist.
std::unique_ptr<QMessageBox> CannotEnterBox(const std::string& folder, int error);

// The box for a lock folder that refuses `user`, with the remedy: «Продолжить» (the default) and «Выход».
// The folder and the command stay on one line each. Built, not shown; an application object must exist.
std::unique_ptr<QMessageBox> LockFolderBox(const std::string& folder, const std::string& user);

// The program started: popravki beside this launcher's own executable.
std::string ProgramBeside();

// Starts `program` in `folder` in place of this process: the process the desktop started becomes the
// program. What must hold before the program may start in a folder is checked here, first: a folder
// that cannot be entered ends it with status 1, said on standard error and, on a desktop display, in
// CannotEnterBox. No application object exists when this is called: a check that shows a box makes one
// for the box, gone again before the program starts. Returns only when it could not start, having said
// why, or when the operator chose not to start it (GoOnDespiteLockFolder); the exit status to end with.
int StartIn(const std::string& folder, const std::string& program);

}  // namespace launcher
