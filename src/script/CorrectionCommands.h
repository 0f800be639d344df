// The three correction commands behind the main window's buttons.
#pragma once

#include "script/ExecuteScript.h"

// "script.txt", unconditionally.
RunOutcome RunPlainCorrection(ScriptTarget& target);
// "script2.txt", unconditionally.
RunOutcome RunStartCorrection(ScriptTarget& target);
// Asks N_POPR whether global corrections are present; refuses with a message if so (Already), otherwise
// runs "script1.txt". Failures of the check query are not caught here: they go to the error display.
// A termination request during the check starts nothing further (Interrupted, nothing committed).
RunOutcome RunGuardedCorrection(ScriptTarget& target);
// The check query of the guarded command alone: whether global corrections are present. The query stays
// open. Its failures are reported on standard error and raised.
bool GlobalCorrectionsPresent(TSQLQuery& query);
