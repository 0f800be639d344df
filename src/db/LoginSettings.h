// The login the program connects with: ISC_USER and ISC_PASSWORD, the Firebird tools' own variables.
// An unset variable leaves its default; a variable set to the empty text gives the empty text.
// The password is never written, logged or shown by the program.
#pragma once

#include "classlib/Win1251.h"

AnsiString UserNameSetting();  // default "SYSDBA"
AnsiString PasswordSetting();  // default "tarnwheel"
