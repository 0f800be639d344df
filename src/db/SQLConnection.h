// TSQLConnection: the connection to one Firebird database, opened with the settings and the parameter
// set it holds at that moment.
#pragma once

#include <memory>
#include <vector>

#include "classlib/StringList.h"

class TSQLQuery;

namespace db {
class Session;  // the open attachment and the client library behind it
}

// A database file as the open dialog chose it: its name as the program's Windows-1251 text, which has a
// '?' for each character the code page lacks, and the name itself in UTF-8, whole.
struct ChosenDatabase {
  AnsiString text;
  std::string name;
};

class TSQLConnection {
 public:
  TSQLConnection();
  ~TSQLConnection();  // closes the connection if it is open
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  AnsiString ConnectionName;  // no effect beyond being kept
  AnsiString DriverName;      // names the isolation line: DriverName + " TransIsolation"
  AnsiString GetDriverFunc;   // entry function of the driver
  AnsiString LibraryName;     // driver library: "dbexpint.dll" is the built-in Firebird driver
  AnsiString VendorLib;       // client library: "gds32.dll" is this platform's libfbclient.so.2
  TStringList Params;
  // Kept beside Params, which it does not change: while Params' "Database" value is Chosen.text, connect
  // opens Chosen.name, the file the dialog chose; any other value is opened by its own text.
  ChosenDatabase Chosen;
  bool LoginPrompt = true;
  bool KeepConnection = true;
  bool LoadParamsOnConnect = false;

  bool Connected() const { return session_ != nullptr; }
  // connect: loads the driver and client libraries and attaches with the current Params. Does nothing
  // when already open. Raises EDatabaseError.
  void Open();
  // disconnect: closes every open query on this connection, then detaches. Does nothing when closed.
  void Close();

  // Interrupts the statement that another thread is executing on this open connection: `abort` false
  // asks the server to cancel it (the statement then fails), true drops the connection on this side,
  // for a server that no longer answers. The one call that may come from another thread while a
  // statement runs; the caller makes sure the connection is open and stays open meanwhile. Failures are
  // ignored: there may be nothing left to cancel.
  void CancelOperation(bool abort);

  // For TSQLQuery: the open session, connecting first when closed.
  db::Session& Session();

 private:
  friend class TSQLQuery;
  void Register(TSQLQuery* query);
  void Unregister(TSQLQuery* query);

  std::unique_ptr<db::Session> session_;
  std::vector<TSQLQuery*> queries_;
};
