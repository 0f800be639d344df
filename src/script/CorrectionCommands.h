// The three correction commands behind the main window's buttons.
#pragma once

#include "script/ExecuteScript.h"

// "script.txt", unconditionally.
void RunPlainCorrection(ScriptTarget& target);
// "script2.txt", unconditionally.
void RunStartCorrection(ScriptTarget& target);
// Asks N_POPR whether global corrections are present; refuses with a message if so, otherwise runs
// "script1.txt". Failures of the check query are not caught here: they go to the error display.
void RunGuardedCorrection(ScriptTarget& target);
