// TSQLConnection: the connection to one Firebird database, opened with the settings and the parameter
// set it holds at that moment. Every call into the client for it, and for its queries, is made on the
// connection's own database thread (work/DatabaseThread.h) as a piece of work whose ticket the caller
// holds; the caller waits in the one wait (work/Wait.h). The work owns what it touches: the attachment
// below, a query's statement, and a copy of the settings it connects with, never the connection or the
// query themselves. So either may be destroyed while its work is left behind.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "classlib/StringList.h"
#include "work/DatabaseThread.h"

class TSQLQuery;

// A database file as the open dialog chose it: its name as the program's Windows-1251 text, which has a
// '?' for each character the code page lacks, and the name itself in UTF-8, whole.
struct ChosenDatabase {
  AnsiString text;
  std::string name;
};

namespace db {

class Session;  // the open attachment and the client library behind it
struct Statement;

// What connect reads: the connection's settings as they are when the work is handed over.
struct ConnectionSettings {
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
};

// The attachment of one connection as its work sees it, shared by the connection and every piece of
// work handed for it: the session, and the statements of the connection's queries, whose rows a
// disconnect closes first. Used on the database thread, but for Connected and Cancel.
class Attachment {
 public:
  bool Connected() const { return connected_.load(); }
  // Connects with `settings` when closed. Raises EDatabaseError.
  void Connect(const ConnectionSettings& settings, work::Progress& progress);
  // Closes every statement's rows, then detaches. Never fails.
  void Disconnect(work::Progress& progress);
  // The open session, connecting first when closed.
  Session& Opened(const ConnectionSettings& settings, work::Progress& progress);
  // From another thread: asks the server to cancel the statement under way, or with `abort` drops the
  // connection on this side. Failures are ignored: there may be nothing left to cancel.
  void Cancel(bool abort);

  void Add(std::shared_ptr<Statement> statement);
  void Remove(const Statement* statement);

 private:
  std::unique_ptr<Session> session_;
  std::atomic<bool> connected_{false};
  std::mutex mutex_;  // session_ as Cancel sees it, and statements_
  std::vector<std::shared_ptr<Statement>> statements_;
};

}  // namespace db

class TSQLConnection : public db::ConnectionSettings {
 public:
  TSQLConnection();
  // Closes the connection if it is open. The disconnect gets the grace periods at once, without their
  // counting as a request to end the program: one that has not returned by then is left behind and
  // finishes on its own, with the attachment it owns.
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  bool Connected() const { return attachment_->Connected(); }
  // connect: loads the driver and client libraries and attaches with the current Params. Does nothing
  // when already open. Raises EDatabaseError.
  void Open();
  // disconnect: closes every open query on this connection, then detaches. Does nothing when closed.
  void Close();

  // Hands `job` to the database thread and waits for it in the one wait. Once the program has been
  // asked to end, the job gets the grace periods (work/GraceWatch.h): a statement or query is
  // cancelled, then its connection dropped; a connect or disconnect, which neither reaches, is left
  // behind and this raises EWorkLeftBehind, as every later call does while the work left behind holds
  // the thread. Raises what `job` raised.
  void Run(work::Job job);
  // Hands `job` to the database thread and returns its ticket; the job's statement is cancelled through
  // the attachment.
  work::Ticket Hand(work::Job job);
  // Hands `job` and waits for it with no wait that could deliver events (for destructors), bounded by
  // the grace periods from the start; what has not returned by then is left behind. Behind work left
  // behind on the thread, it is left behind at once.
  void RunBounded(work::Job job);

  // Interrupts the statement under way on this open connection (db::Attachment::Cancel). The one call
  // into the client made from another thread.
  void CancelOperation(bool abort);

  // What a piece of work for this connection owns: the attachment, and a copy of the settings.
  const std::shared_ptr<db::Attachment>& Attachment() const { return attachment_; }
  std::shared_ptr<const db::ConnectionSettings> Settings() const;

 private:
  friend class TSQLQuery;
  // The last piece handed over has not finished although nobody waits for it: it was left behind.
  bool HeldByWorkLeftBehind() const;

  std::shared_ptr<db::Attachment> attachment_;
  std::vector<TSQLQuery*> queries_;  // forgotten by this connection's end, so that none reaches back
  std::weak_ptr<work::Piece> last_;
  std::unique_ptr<work::DatabaseThread> thread_;
};
