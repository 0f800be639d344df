// The activity log's file and its date line. The log itself is a TJournal owned by the main window:
// every entry is appended to "logscripts.txt" when it is made (classlib/Journal.h).
#pragma once

#include <QDate>
#include <chrono>

#include "classlib/Journal.h"

namespace activity_log {

// "logscripts.txt", relative to the working directory.
const AnsiString& FileName();
// The start's condition: "logscripts.txt" in the working directory is a readable regular file, or a link
// to one. It is not read: nothing uses its old lines. EFOpenError when it cannot be read.
void RequireFile();
// How long an entry waits for another writer's lock on the file: 2 s, unless a test has set another
// with SetLockWait.
std::chrono::milliseconds LockWait();
void SetLockWait(std::chrono::milliseconds wait);

// Makes the entry of today's local date in the user's short date format, and nothing else.
void AppendDateLine(TJournal& log);

// Today's date as the date line shows it.
AnsiString TodayText();

// The local date TodayText shows: the machine's clock's, unless a test has fixed it with SetToday.
QDate Today();
// Fixes the date Today gives; a null QDate gives the machine's clock back.
void SetToday(QDate date);

}  // namespace activity_log
