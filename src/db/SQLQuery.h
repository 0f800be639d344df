// TSQLQuery: one statement text on a connection; executed as a statement or opened as a query.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "classlib/Win1251.h"
#include "work/Ticket.h"

class TSQLConnection;

namespace db {
class Attachment;
class Cursor;  // an open result set with its transaction
class Session;
class Transaction;  // a statement's transaction, lent to work that must commit with it
struct ConnectionSettings;

// A query's statement as its work sees it, shared by the query, its connection's attachment and every
// piece of work handed for it: the text and the open rows. Used on the database thread while work for
// it is under way.
struct Statement {
  AnsiString text;
  std::unique_ptr<Cursor> cursor;

  // The text as reported and sent: followed by CR LF, or empty when empty.
  AnsiString SQL() const;
  // Executes the text, connecting first; raises when the text is empty or (with `paramCheck`) has a
  // parameter, before anything is sent.
  // `beforeCommit`, when given, runs in the statement's transaction before its commit
  // (db::Session::Execute).
  void Execute(Attachment& attachment, const ConnectionSettings& settings, bool paramCheck,
               work::Progress& progress, const std::function<void(Transaction&)>& beforeCommit = {});
  // Opens the text's rows, likewise.
  void Open(Attachment& attachment, const ConnectionSettings& settings, bool paramCheck,
            work::Progress& progress);
  // Releases the rows and ends their transaction. Never fails.
  void CloseCursor();
};

// What a piece of work for a query owns: the attachment, a copy of the connection's settings, the
// statement, and the query's scan rule as it was when the work was handed over.
struct QueryWork {
  std::shared_ptr<Attachment> attachment;  // null: the query has no connection
  std::shared_ptr<const ConnectionSettings> settings;
  std::shared_ptr<Statement> statement;
  bool paramCheck = true;
  std::function<void(Transaction&)> beforeCommit;  // the query's BeforeCommit
};
}  // namespace db

class TSQLQuery {
 public:
  explicit TSQLQuery(TSQLConnection* connection);
  ~TSQLQuery();
  TSQLQuery(const TSQLQuery&) = delete;
  TSQLQuery& operator=(const TSQLQuery&) = delete;

  TSQLConnection* SQLConnection() const { return connection_; }
  bool ParamCheck = true;  // scan statement texts for parameter markers
  bool NoMetadata = true;  // never read index definitions (nothing here reads any)
  // When set, ExecSQL runs it on the database thread in the statement's transaction after the statement,
  // before the commit: both commit together or not at all (db::Session::Execute).
  std::function<void(db::Transaction&)> BeforeCommit;

  // replace the statement text: closes the query if open; `text` becomes the statement.
  void SetSQL(std::string_view text);
  // report the statement text: the text last set followed by CR LF, or empty when it was empty. This is
  // also exactly what is sent to the database.
  AnsiString SQL() const;

  // execute a statement: connects when needed, then sends the text with no parameter values in a
  // transaction of its own, committed on success; rows of a select are discarded unread. Each of these
  // runs on the connection's database thread (TSQLConnection::Run).
  // An empty text or one with a parameter marker fails without reaching the database.
  void ExecSQL();
  // open a query: like ExecSQL, but the rows stay open for reading.
  void Open();
  // the query is empty: the open query yielded no row.
  bool IsEmpty() const;
  // The open query's first row's first column, when it is text and not null: its bytes.
  std::optional<AnsiString> FirstText() const;
  // close the query: releases its rows and ends its transaction. Does nothing when closed. Never fails:
  // when the transaction cannot be ended (the connection is gone), the query is closed all the same.
  void Close();
  bool Active() const { return statement_->cursor != nullptr; }

  // What a piece of work for this query owns, as of now.
  db::QueryWork Work() const;

 private:
  friend class TSQLConnection;  // forgets itself in queries that outlive it

  TSQLConnection* connection_;
  std::shared_ptr<db::Statement> statement_;
};

namespace db {
// The parameter marker scan: the name of the first parameter marker, or nullopt when the text has none.
// A colon outside quoted text that is not directly followed by a second colon marks a parameter; its
// name runs up to the next blank, comma, semicolon, closing parenthesis, CR or LF. "::" marks none. The
// apostrophe, the double quotation mark and the backquote each switch between outside and inside quoted
// text, whichever of the three opened it: in "('\"', ':x')" the colon stands outside.
std::optional<AnsiString> FindParameter(std::string_view text);
// The refusal a query gives a statement text before anything is sent: no text at all, or (with
// `paramCheck`) a parameter without a value. The message it raises, or nothing when the text would go.
std::optional<AnsiString> RefusalBeforeSending(std::string_view text, bool paramCheck);
}  // namespace db
