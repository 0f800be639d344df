// The connection routine of the main window: points the connection at the path field's database with
// the fixed driver settings and login, opens it, and reports the outcome in a message box and the log.
#pragma once

#include <optional>

#include "classlib/Win1251.h"
#include "db/SQLConnection.h"

class TSQLConnection;
class TJournal;

// Returns true when the connection opened. Catches every failure and reports it itself: the box
// "Ошибка соединения!" and the log line "Ошибка соединения с базой: " + path. `chosen` is the open
// dialog's last choice, which the connection opens by its own name while its "Database" value is
// `path` and `path` is that choice's text.
bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log,
                     const ChosenDatabase& chosen);
bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log);

// What a front-end without a window asks of the same routine beyond the window's connect.
struct ConnectRequest {
  ChosenDatabase chosen;
  std::optional<AnsiString> user, password;  // the login; otherwise ISC_USER and ISC_PASSWORD
  int lockTimeout = 0;                       // seconds a statement waits for a row lock; 0: no bound
  int connectTimeout = 0;                    // seconds a connect waits for the server; 0: the client's
  // Given the failure's message when the connect fails, and after "; " what the operator can do about it
  // when there is something (failure_report::Remedy).
  AnsiString* reason = nullptr;
};
bool ConnectDatabaseWith(TSQLConnection& Database, const AnsiString& path, TJournal& Log,
                         const ConnectRequest& request);
