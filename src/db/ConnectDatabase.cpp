/*
 * Points a connection at a database, opens it and turns the outcome into a bool. The
 * ConnectDatabase overloads only fill in defaults and forward; ConnectDatabaseWith does the work.
 * It closes the connection first, then assigns driver names and parameters, so that Open sees the
 * complete set. Failures end in one of two handlers, and the EWorkLeftBehind one must stay ahead
 * of the catch-all, which would otherwise take that case too and put up a box.
 */
#include "db/ConnectDatabase.h"

#include "classlib/Dialogs.h"
#include "classlib/Journal.h"
#include "db/DatabaseError.h"
#include "db/DriverNames.h"
#include "db/FailureReport.h"
#include "db/LoginSettings.h"
#include "db/SQLConnection.h"
#include "texts/SystemTexts.h"

bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log) {
  return ConnectDatabase(Database, path, Log, ChosenDatabase{});
}

bool ConnectDatabase(TSQLConnection& Database, const AnsiString& path, TJournal& Log,
                     const ChosenDatabase& chosen) {
  // No user, no password, both timeouts 0 and no place for a reason: the login then comes from the
  // settings and no timeout is written.
  return ConnectDatabaseWith(Database, path, Log, ConnectRequest{chosen, {}, {}, 0, 0, nullptr});
}

bool ConnectDatabaseWith(TSQLConnection& Database, const AnsiString& path, TJournal& Log,
                         const ConnectRequest& request) {
  try {
    // Inside the try, so an error raised while closing the previous connection is reported like a
    // failed connect.
    Database.Close();
    Database.ConnectionName = db::names::kConnectionName;
    Database.DriverName = db::names::kDriverName;
    Database.GetDriverFunc = db::names::kDriverEntry;
    Database.LibraryName = db::names::kDriverLibrary;
    Database.VendorLib = db::names::kClientLibraryAsConnected;
    Database.Params.SetValue("SQLDialect", "3");
    Database.Params.SetValue("ServerCharSet", "WIN1251");
    Database.Params.SetValue("Database", path);
    Database.Chosen = request.chosen;
    // Only an absent user falls back to the setting; one that is present but empty is passed on as
    // empty. The password follows the same rule.
    Database.Params.SetValue("User_Name", request.user ? *request.user : UserNameSetting());
    Database.Params.SetValue("Password", request.password ? *request.password : PasswordSetting());
    if (request.lockTimeout > 0) Database.Params.SetValue("LockTimeout", std::to_string(request.lockTimeout));
    if (request.connectTimeout > 0)
      Database.Params.SetValue("ConnectTimeout", std::to_string(request.connectTimeout));
    Database.Open();
    Log.Add(AnsiString(texts::kLogConnected) + path);
    return true;
  } catch (const EWorkLeftBehind&) {
    // The program is ending and the connect still runs: whether it succeeds is not known, so nothing is
    // shown or logged.
    failure_report::Write(failure_report::Connecting(path),
                          failure_report::MessageOf(std::current_exception()));
    if (request.reason) *request.reason = failure_report::MessageOf(std::current_exception());
    return false;
  } catch (...) {
    // Whatever went wrong, the operator gets the one fixed message; the error's own text goes only to
    // standard error.
    failure_report::Write(failure_report::Connecting(path),
                          failure_report::MessageOf(std::current_exception()));
    failure_report::WriteRemedy(std::current_exception());
    // The caller's string is written only on failure; after a successful connect it still holds
    // what it held before.
    if (request.reason) {
      *request.reason = failure_report::MessageOf(std::current_exception());
      // Message "A" with remedy "B" gives "A; B"; with an empty remedy it stays "A".
      if (const std::string remedy = failure_report::Remedy(std::current_exception()); !remedy.empty())
        *request.reason += "; " + remedy;
    }
    // On disk before the box: the operator may end the program from there.
    Log.Add(AnsiString(texts::kLogConnectFailed) + path);
    ShowMessageBox(AnsiString(texts::kConnectFailed));
    return false;
  }
}
