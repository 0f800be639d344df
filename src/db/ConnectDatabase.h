// The connection routine of the main window: points the connection at the path field's database with
// the fixed driver settings and login, opens it, and reports the outcome in a message box and the log.
#pragma once

#include "classlib/Win1251.h"

class TSQLConnection;
class TJournal;
struct ChosenDatabase;

// Returns true when the connection opened. Catches every failure and reports it itself: the box
// "Ошибка соединения!" and the log line "Ошибка соединения с базой: " + path. `chosen` is the open
// dialog's last choice, which the connection opens by its own name while its "Database" value is
// `path` and `path` is that choice's text.
bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log,
                     const ChosenDatabase& chosen);
bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log);
