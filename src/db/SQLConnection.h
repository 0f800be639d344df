// TSQLConnection: the connection to one Firebird database, opened with the settings and the parameter
// set it holds at that moment. Every call into the client for it, and for its queries, is made on the
// connection's own database thread (db/DatabaseThread.h); the caller's thread waits in the program's
// one wait (classlib/Waiting.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/StringList.h"

class TSQLQuery;

namespace db {
class DatabaseThread;
class Session;  // the open attachment and the client library behind it
}  // namespace db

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

  // Runs `step` on the database thread and returns when it has; on that thread itself it runs at once.
  // Meanwhile the calling thread waits in waiting::WaitUntil. Once the program has been asked to end,
  // the step gets the grace periods (db/GraceWatch.h): a statement or query is cancelled, then its
  // connection dropped; a connect or disconnect, which neither reaches, is left behind and the step
  // raises EWorkLeftBehind. Raises what `step` raised. `step` must use only what outlives the
  // connection's users (the connection, its queries), since a step left behind goes on using it.
  void Run(std::function<void()> step);

  // Interrupts the statement that the database thread is executing on this open connection: `abort`
  // false asks the server to cancel it (the statement then fails), true drops the connection on this
  // side, for a server that no longer answers. The one call into the client made from another thread.
  // Failures are ignored: there may be nothing left to cancel.
  void CancelOperation(bool abort);
  // A connect or disconnect is under way, which neither a cancel nor a drop reaches.
  bool Uninterruptible() const { return uninterruptible_.load(); }

  db::DatabaseThread& Thread() { return *thread_; }

  // For TSQLQuery, on the database thread: the open session, connecting first when closed.
  db::Session& Session();

 private:
  friend class TSQLQuery;
  void Register(TSQLQuery* query);
  void Unregister(TSQLQuery* query);
  // On the database thread.
  void Connect();
  void Disconnect();
  // Runs `step` on the database thread and blocks until it has, with no wait that could deliver events:
  // for destructors. The program is ending then, so a step that does not return gets the grace periods
  // and is left behind. Does nothing once the thread was left behind.
  void RunBlocking(const std::function<void()>& step);

  std::unique_ptr<db::Session> session_;
  std::mutex cancelMutex_;  // session_ as CancelOperation sees it, against the thread's connect and close
  std::atomic<bool> uninterruptible_{false};
  std::vector<TSQLQuery*> queries_;
  std::unique_ptr<db::DatabaseThread> thread_;  // declared last: ended first, before what it uses
};
