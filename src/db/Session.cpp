#include "db/Session.h"

#include <fcntl.h>

#include <charconv>
#include <cstring>

#include "classlib/DatabaseNames.h"
#include "classlib/Exception.h"
#include "classlib/StringList.h"
#include "classlib/WorkFolderFile.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/DriverNames.h"
#include "db/SQLConnection.h"

namespace db {

namespace {

using Firebird::IStatus;

// The class library's Trim, on purpose: it removes every byte up to 0x20 from both ends, so control
// characters (tab, CR, LF, NUL) go as well as blanks, and a value with a stray line break at its end
// still names the same database.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool IsOn(std::string_view value) { return SameText(Trim(value), "True"); }

// A name Firebird opens as a file of this machine, in this process: any name that is not in one of the
// forms the client sends to a server ("host:alias", "host/port:path", "inet://...").
bool IsLocalFile(std::string_view database) { return !database.empty() && !IsServerDatabaseName(database); }

// What connect takes from the parameter set, read once at attach time.
struct Options {
  AnsiString database, user, password, role, charset;
  bool dialectGiven = false;
  int dialect = 3;  // also the statement dialect when the set names none
  bool commitRetain = false;
  bool waitOnLocks = false;
  int lockTimeout = 0;     // seconds a statement waits for a lock, 0 for as long as it takes
  int connectTimeout = 0;  // seconds a connect waits for the server, 0 for the client's own bound
  enum class Isolation { ReadCommitted, RepeatableRead } isolation = Isolation::ReadCommitted;
};

// A whole positive number of seconds, or 0 for none given.
int Seconds(std::string_view text) {
  const std::string_view value = Trim(text);
  int seconds = 0;
  const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  return error == std::errc() && at == value.data() + value.size() && seconds > 0 ? seconds : 0;
}

Options ReadOptions(const ConnectionSettings& connection) {
  const TStringList& params = connection.Params;
  Options o;
  o.database = Trim(params.Values("Database"));
  o.user = params.Values("User_Name");
  o.password = params.Values("Password");
  o.role = Trim(params.Values("RoleName"));
  o.charset = Trim(params.Values("ServerCharSet"));
  const AnsiString dialectText(Trim(params.Values("SQLDialect")));
  if (!dialectText.empty()) {
    int value = 0;
    const char* end = dialectText.data() + dialectText.size();
    const auto [at, error] = std::from_chars(dialectText.data(), end, value);
    // Anything but a plain number is treated as no dialect given.
    if (error == std::errc() && at == end) {
      o.dialectGiven = true;
      o.dialect = value;
    }
  }
  o.commitRetain = IsOn(params.Values("CommitRetain"));
  o.waitOnLocks = IsOn(params.Values("WaitOnLocks"));
  o.lockTimeout = Seconds(params.Values("LockTimeout"));
  o.connectTimeout = Seconds(params.Values("ConnectTimeout"));
  const AnsiString isolation(Trim(params.Values(connection.DriverName + " TransIsolation")));
  // Firebird has no dirty read; "dirtyread" gets the weakest isolation it offers, read committed.
  if (SameText(isolation, "repeatableread")) o.isolation = Options::Isolation::RepeatableRead;
  return o;
}

void CheckDriver(const ConnectionSettings& connection) {
  if (!SameText(connection.LibraryName, names::kDriverLibrary))
    throw EDatabaseError(Format(db_texts::kUnableToLoad, connection.LibraryName));
  if (connection.GetDriverFunc != names::kDriverEntry)
    throw EDatabaseError(Format(db_texts::kUnableToFindProcedure, connection.GetDriverFunc));
}

// The name the client is given for the Database value, which is Windows-1251 text in every form: the
// client reads names in the process's code set, which start-up makes UTF-8, resolves a relative one
// against the working folder and sends a server's in UTF-8. While the value is the text of the file the
// open dialog chose, that file's own name is given, whatever characters the text lost. Otherwise a '?'
// stands for a character the text could not hold (no Windows file name has one), so such a name is
// refused rather than matched against whatever file happens to have a '?' there.
std::string ClientDatabaseName(const ConnectionSettings& connection, std::string_view database) {
  const ChosenDatabase& chosen = connection.Chosen;
  if (!chosen.name.empty() && connection.Params.Values("Database") == chosen.text) return chosen.name;
  if (database.find('?') != std::string_view::npos)
    throw EDatabaseError(Format(db_texts::kUnrepresentableName, database));
  return win1251::ToUtf8(database);
}

// A relative local name is a file of the work folder: the default "database.gdb" (a name chosen in the
// open dialog is absolute, and the operator's own). When it is a symbolic link that another user owns,
// the engine would open, with this program's rights, whatever database that user points it at; the
// connect is refused instead. Any other failure to open it is left to the engine to report.
void RefusePlantedLink(const AnsiString& clientName) {
  if (!IsLocalFile(clientName) || clientName.front() == '/') return;
  work_folder::Opened opened = work_folder::Open(clientName, O_RDONLY);
  if (!opened.refusal.empty()) throw EDatabaseError(AnsiString(opened.refusal), opened.refusal);
}

std::vector<unsigned char> BufferOf(fb::Owned<fb::IXpbBuilder>& builder, fb::Status& status) {
  const unsigned char* bytes = builder->getBuffer(&status);
  return std::vector<unsigned char>(bytes, bytes + builder->getBufferLength(&status));
}

}  // namespace

Session::Session(const ConnectionSettings& connection) {
  CheckDriver(connection);
  client_ = &fb::LoadClient(connection.VendorLib);
  const Options o = ReadOptions(connection);
  dialect_ = unsigned(o.dialect);
  commitRetain_ = o.commitRetain;

  fb::Guard(*client_, [&] {
    fb::Status status(*client_);
    using Firebird::IXpbBuilder;

    fb::Owned<fb::IXpbBuilder> tpb(*client_,
                                   client_->util->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0));
    if (o.isolation == Options::Isolation::RepeatableRead) {
      tpb->insertTag(&status, isc_tpb_concurrency);
    } else {
      tpb->insertTag(&status, isc_tpb_read_committed);
      tpb->insertTag(&status, isc_tpb_rec_version);
    }
    tpb->insertTag(&status, o.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    if (o.waitOnLocks && o.lockTimeout > 0) tpb->insertInt(&status, isc_tpb_lock_timeout, o.lockTimeout);
    tpb->insertTag(&status, isc_tpb_write);
    tpb_ = BufferOf(tpb, status);

    fb::Owned<fb::IXpbBuilder> dpb(*client_,
                                   client_->util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&status, isc_dpb_user_name, o.user.c_str());
    dpb->insertString(&status, isc_dpb_password, o.password.c_str());
    if (!o.role.empty()) dpb->insertString(&status, isc_dpb_sql_role_name, o.role.c_str());
    if (!o.charset.empty()) dpb->insertString(&status, isc_dpb_lc_ctype, o.charset.c_str());
    if (o.dialectGiven) dpb->insertInt(&status, isc_dpb_sql_dialect, o.dialect);
    if (o.connectTimeout > 0) dpb->insertInt(&status, isc_dpb_connect_timeout, o.connectTimeout);
    // In this process the engine would otherwise wake its background garbage collector at every
    // transaction start, and a script starts one per line: collecting cooperatively, in the transactions
    // themselves, runs short statements about a fifth faster.
    if (IsLocalFile(o.database)) dpb->insertString(&status, isc_dpb_config, "GCPolicy = cooperative");
    const std::vector<unsigned char> dpbBytes = BufferOf(dpb, status);

    // The dispatcher picks the provider from the name: a bare path opens the file in this process
    // through the embedded engine, "host:path", "host/port:path" and the URL forms go to a server.
    const std::string name = ClientDatabaseName(connection, o.database);
    RefusePlantedLink(AnsiString(name));
    fb::Owned<fb::IProvider> dispatcher(*client_, client_->master->getDispatcher());
    try {
      attachment_ = fb::Owned<fb::IAttachment>(
          *client_,
          dispatcher->attachDatabase(&status, name.c_str(), unsigned(dpbBytes.size()), dpbBytes.data()));
    } catch (const Firebird::FbException& error) {
      // Only this process's engine uses a lock folder; a server's refusal of its own is the server's
      // business, not the operator's.
      if (!IsLocalFile(o.database)) throw;
      fb::Raise(*client_, error, fb::RefusedLockFolder(error));
    }
  });
}

// The retained transaction is rolled back (its work is committed already), then the owner of the
// attachment detaches it, or releases it when detach cannot reach the server.
Session::~Session() { EndStarted(); }

fb::Owned<fb::ITransaction> Session::Begin(fb::Status& status) {
  if (retained_) return std::move(retained_);
  return fb::Owned<fb::ITransaction>(
      *client_, attachment_->startTransaction(&status, unsigned(tpb_.size()), tpb_.data()));
}

void Session::Finish(fb::Owned<fb::ITransaction>& transaction, fb::Status& status) {
  if (!transaction) return;  // the statement itself ended it (a COMMIT or ROLLBACK statement)
  if (commitRetain_) {
    transaction->commitRetaining(&status);
    retained_ = std::move(transaction);
  } else {
    fb::Commit(transaction, status);
  }
}

fb::Owned<fb::IStatement> Session::Prepare(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql,
                                           fb::Status& status) {
  return fb::Owned<fb::IStatement>(
      *client_, attachment_->prepare(&status, transaction.get(), unsigned(sql.size()), sql.data(), dialect_,
                                     fb::IStatement::PREPARE_PREFETCH_METADATA));
}

// COMMIT, ROLLBACK and SET TRANSACTION end the transaction they ran in; Firebird has let it go and hands
// back the one now current, if any.
void Session::TakeOver(fb::Owned<fb::ITransaction>& transaction, fb::ITransaction* after) {
  if (after == transaction.get()) return;
  transaction.Released();
  if (after) transaction = fb::Owned<fb::ITransaction>(*client_, after);
}

void Session::Execute(const AnsiString& sql) { Execute(sql, {}); }

void Session::Execute(const AnsiString& sql, const std::function<void(Transaction&)>& beforeCommit) {
  fb::Guard(*client_, [&] {
    fb::Status status(*client_);
    fb::Owned<fb::ITransaction> transaction = Begin(status);
    if (!ExecuteAtOnce(transaction, sql, status)) ExecutePrepared(transaction, sql, status);
    if (beforeCommit) Lend(transaction, beforeCommit);
    try {
      Finish(transaction, status);
    } catch (const Firebird::FbException& error) {
      fb::Raise(*client_, error, {}, true);  // the server may have committed before the answer was lost
    }
  });
}

// Over a network each call is a round trip: this way a line costs three (start, execute, commit) where
// prepare and execute cost four.
bool Session::ExecuteAtOnce(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql,
                            fb::Status& status) {
  fb::ITransaction* after = nullptr;
  try {
    after = attachment_->execute(&status, transaction.get(), unsigned(sql.size()), sql.data(), dialect_,
                                 nullptr, nullptr, nullptr, nullptr);
  } catch (const Firebird::FbException& error) {
    // Only the engine's bare refusal of a statement with a cursor is taken for "not run"; any other error
    // may come from a statement that did part of its work, and the line fails with it as it stands.
    if (!fb::RefusedForWantOfOutput(error)) throw;
    return false;
  }
  TakeOver(transaction, after);
  return true;
}

// The refused attempt changed nothing in `transaction`, so the line runs in it: a select costs the
// prepare on top of the three calls of any line, not a rollback and a second transaction as well.
void Session::ExecutePrepared(fb::Owned<fb::ITransaction>& transaction, const AnsiString& sql,
                              fb::Status& status) {
  fb::Owned<fb::IStatement> statement = Prepare(transaction, sql, status);
  // A select is opened and closed: execute() would take it for a singleton select and fail on a second
  // row.
  if (statement->getFlags(&status) & fb::IStatement::FLAG_HAS_CURSOR) {
    fb::Owned<fb::IResultSet> rows(
        *client_, statement->openCursor(&status, transaction.get(), nullptr, nullptr, nullptr, 0));
    fb::Close(rows, status);
  } else {
    // Only EXECUTE PROCEDURE and the ... RETURNING statements, which report themselves as procedure
    // calls, hand back an output row without a cursor; they need room for it. Asking the others for
    // their output metadata would cost a few calls on every line of a script.
    fb::Owned<fb::IMessageMetadata> out;
    std::vector<unsigned char> row;
    if (statement->getType(&status) == isc_info_sql_stmt_exec_procedure) {
      out = fb::Owned<fb::IMessageMetadata>(*client_, statement->getOutputMetadata(&status));
      row.resize(out->getMessageLength(&status));
    }
    TakeOver(transaction, statement->execute(&status, transaction.get(), nullptr, nullptr, out.get(),
                                             out ? row.data() : nullptr));
  }
  fb::Free(statement, status);
}

std::unique_ptr<Cursor> Session::Open(const AnsiString& sql) { return std::make_unique<Cursor>(*this, sql); }

void Session::Cancel(bool abort) noexcept {
  try {
    fb::Status status(*client_);
    attachment_->cancelOperation(&status, abort ? fb_cancel_abort : fb_cancel_raise);
  } catch (...) {
    // Nothing running to cancel any more, or the connection is gone already: either way done.
  }
}

Cursor::Cursor(Session& session, const AnsiString& sql) : session_(session) {
  const fb::Client& client = *session.client_;
  fb::Guard(client, [&] {
    fb::Status status(client);
    transaction_ = session.Begin(status);
    statement_ = session.Prepare(transaction_, sql, status);
    if (!(statement_->getFlags(&status) & fb::IStatement::FLAG_HAS_CURSOR))
      throw EDatabaseError(AnsiString(db_texts::kNoCursor));
    fb::Owned<fb::IMessageMetadata> out(client, statement_->getOutputMetadata(&status));
    row_.resize(out->getMessageLength(&status));
    if (out->getCount(&status) > 0) {
      type_ = out->getType(&status, 0) & ~1u;
      offset_ = out->getOffset(&status, 0);
      nullOffset_ = out->getNullOffset(&status, 0);
      length_ = out->getLength(&status, 0);
    }
    rows_ = fb::Owned<fb::IResultSet>(
        client, statement_->openCursor(&status, transaction_.get(), nullptr, nullptr, out.get(), 0));
    empty_ = rows_->fetchNext(&status, row_.data()) == IStatus::RESULT_NO_DATA;
  });
}

Cursor::~Cursor() = default;

std::optional<std::string> Cursor::FirstText() const {
  constexpr unsigned kText = 452, kVarying = 448;  // SQL_TEXT, SQL_VARYING
  if (empty_ || (type_ != kText && type_ != kVarying)) return std::nullopt;
  if (*reinterpret_cast<const short*>(row_.data() + nullOffset_) != 0) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(row_.data() + offset_);
  if (type_ == kText) return std::string(data, length_);
  unsigned short size = 0;
  std::memcpy(&size, data, sizeof size);
  return std::string(data + sizeof size, size);
}

void Cursor::Close() {
  const fb::Client& client = *session_.client_;
  fb::Guard(client, [&] {
    fb::Status status(client);
    if (rows_) fb::Close(rows_, status);
    if (statement_) fb::Free(statement_, status);
    session_.Finish(transaction_, status);
  });
}

}  // namespace db
