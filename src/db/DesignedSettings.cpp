/*
 * Gives a connection and a query their starting values without opening either. ConnectDatabaseWith
 * later replaces several of them by name, for example SQLDialect 1 with 3.
 */
#include "db/DesignedSettings.h"

#include "db/DriverNames.h"
#include "db/LoginSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

void ApplyDesignedSettings(TSQLConnection& connection) {
  connection.ConnectionName = db::names::kConnectionName;
  connection.DriverName = db::names::kDriverName;
  connection.GetDriverFunc = db::names::kDriverEntry;
  connection.LibraryName = db::names::kDriverLibrary;
  connection.VendorLib = db::names::kClientLibrary;
  TStringList& p = connection.Params;
  // Add appends, so without this a second call would leave the thirteen lines in the list twice.
  p.Clear();
  // Line by line as the window stores them: Add, not SetValue, so the empty values stay as lines.
  p.Add("DriverName=Interbase");
  p.Add("Database=database.gdb");
  p.Add("RoleName=RoleName");
  p.Add("User_Name=sysdba");
  // Read from the login settings at each call, unlike the other lines, which are fixed text.
  p.Add("Password=" + PasswordSetting());
  p.Add("ServerCharSet=");
  p.Add("SQLDialect=1");
  p.Add("BlobSize=-1");
  p.Add("CommitRetain=False");
  p.Add("WaitOnLocks=True");
  p.Add("ErrorResourceFile=");
  p.Add("LocaleCode=0000");
  p.Add("Interbase TransIsolation=ReadCommited");
  connection.LoginPrompt = true;
  connection.KeepConnection = true;
  connection.LoadParamsOnConnect = false;
}

void ApplyDesignedSettings(TSQLQuery& query) {
  query.ParamCheck = true;
  query.NoMetadata = true;
  query.SetSQL({});
}
