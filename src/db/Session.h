// The open attachment behind a TSQLConnection, and the open result set behind a TSQLQuery.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/Win1251.h"
#include "db/FirebirdClient.h"
#include "db/Transaction.h"

namespace db {

class Cursor;
struct ConnectionSettings;

class Session {
 public:
  // Loads the driver and client libraries and attaches with `connection`'s settings and parameter set
  // as they are now. Raises EDatabaseError.
  explicit Session(const ConnectionSettings& connection);
  // Ends the transactions of Start still open, then detaches; when the server is gone and detach fails,
  // the attachment is released all the same.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `sql` in a transaction of its own, committed when it succeeds and rolled back when it fails.
  // Rows of a select are discarded unread.
  void Execute(const AnsiString& sql);
  // As Execute, and `beforeCommit` in the statement's own transaction once the statement has run, before
  // the commit: the statement and that work commit together or not at all.
  void Execute(const AnsiString& sql, const std::function<void(Transaction&)>& beforeCommit);
  // A transaction of its own for the program's work (Transaction.h), with the session's isolation; with
  // `noWait` a lock conflict fails at once whatever the session's settings say.
  std::unique_ptr<Transaction> Start(bool noWait);
  // Runs the select `sql` in a transaction of its own and keeps its rows open.
  std::unique_ptr<Cursor> Open(const AnsiString& sql);
  // Cancels what the attachment is doing on another thread (fb_cancel_raise), or with `abort` drops the
  // connection on the client's side (fb_cancel_abort). Never raises.
  void Cancel(bool abort) noexcept;

 private:
  friend class Cursor;
  friend struct Transaction::Impl;
  friend struct Prepared::Impl;
  fb::Owned<fb::ITransaction> Begin(fb::Status& status);
  void Finish(fb::Owned<fb::ITransaction>& transaction, fb::Status& status);
  fb::Owned<fb::IStatement> Prepare(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql,
                                    fb::Status& status);
  // Frees the program's prepared statements and rolls back the transactions of Start still open
  // (Transaction.cpp).
  void EndStarted() noexcept;
  // Runs `work` in `transaction` (Transaction.cpp).
  void Lend(fb::Owned<fb::ITransaction>& transaction, const std::function<void(Transaction&)>& work);
  // Adopts the transaction a statement leaves current, when it ended the one it ran in.
  void TakeOver(fb::Owned<fb::ITransaction>& transaction, fb::ITransaction* after);
  // Runs `sql` in `transaction` in one call that carries its text, prepared and executed together.
  // Returns false, with nothing run, when the engine refuses it for the rows it would yield.
  bool ExecuteAtOnce(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql, fb::Status& status);
  // Prepares `sql` in `transaction`, then opens its cursor or executes it, as the server reports it must
  // be run.
  void ExecutePrepared(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql, fb::Status& status);

  const fb::Client* client_;
  unsigned dialect_ = 3;
  bool commitRetain_ = false;
  std::vector<unsigned char> tpb_;
  fb::Owned<fb::IAttachment> attachment_;  // declared first: it must outlive the transaction
  // Transactions of Start still open: rolled back before the attachment ends, which it could not with
  // them open, and let go by their owners afterwards.
  std::vector<Transaction::Impl*> started_;
  std::vector<Prepared::Impl*> prepared_;  // the same for statements of the program's own
  // With CommitRetain on: the transaction whose context the last commit kept, used by the next statement.
  fb::Owned<fb::ITransaction> retained_;
};

class Cursor {
 public:
  Cursor(Session& session, const AnsiString& sql);
  ~Cursor();  // ends whatever Close did not: closes, frees, rolls back
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool Empty() const { return empty_; }
  // The first row's first column as its bytes, when it is text (CHAR or VARCHAR) and not null.
  std::optional<std::string> FirstText() const;
  // Closes the rows and commits the transaction. Raises EDatabaseError; what it could not end properly
  // is let go by the destructor.
  void Close();

 private:
  Session& session_;
  // Declared in the order of opening, so that the destructor ends them the other way round.
  fb::Owned<fb::ITransaction> transaction_;
  fb::Owned<fb::IStatement> statement_;
  std::vector<unsigned char> row_;
  fb::Owned<fb::IResultSet> rows_;
  bool empty_ = true;
  unsigned type_ = 0, offset_ = 0, nullOffset_ = 0, length_ = 0;  // of the first column
};

}  // namespace db
