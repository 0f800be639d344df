// The activity log's file and its date line. The log itself is a TStringList owned by the main window:
// loaded once at start, appended to while the program runs, written back whole at close.
#pragma once

#include <QDate>

#include "classlib/StringList.h"

namespace activity_log {

// Fills `log` from "logscripts.txt" in the working directory. EFOpenError when it cannot be read.
void Load(TStringList& log);
// Appends today's local date in the user's short date format, and nothing else.
void AppendDateLine(TStringList& log);
// Writes `log` back to "logscripts.txt". EFCreateError / EWriteError; the old file then stays as it was.
void Save(const TStringList& log);

// Today's date as the date line shows it.
AnsiString TodayText();

// The local date TodayText shows: the machine's clock's, unless a test has fixed it with SetToday.
QDate Today();
// Fixes the date Today gives; a null QDate gives the machine's clock back.
void SetToday(QDate date);

}  // namespace activity_log
