#include "db/SQLQuery.h"

#include "classlib/Exception.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/SQLConnection.h"
#include "db/Session.h"

namespace db {

AnsiString Statement::SQL() const { return text.empty() ? AnsiString() : text + "\r\n"; }

namespace {
// The attachment's session, connecting first; raises when the text is empty or has a parameter.
Session& CheckedSession(Attachment& attachment, const ConnectionSettings& settings, const AnsiString& text,
                        bool paramCheck, work::Progress& progress) {
  Session& session = attachment.Opened(settings, progress);
  // Both refusals happen before anything is sent, so the database never sees such a text.
  if (const auto refusal = RefusalBeforeSending(text, paramCheck)) throw EDatabaseError(*refusal);
  return session;
}
}  // namespace

void Statement::Execute(Attachment& attachment, const ConnectionSettings& settings, bool paramCheck,
                        work::Progress& progress, const std::function<void(Transaction&)>& beforeCommit) {
  CheckedSession(attachment, settings, text, paramCheck, progress).Execute(SQL(), beforeCommit);
}

void Statement::Open(Attachment& attachment, const ConnectionSettings& settings, bool paramCheck,
                     work::Progress& progress) {
  if (cursor) return;
  cursor = CheckedSession(attachment, settings, text, paramCheck, progress).Open(SQL());
}

void Statement::CloseCursor() {
  if (!cursor) return;
  // Closing never fails: the rows of a query whose connection is gone cannot be ended properly, and a
  // failed commit here would stop the next step (a new statement text, a disconnect) before it begins.
  // The query counts as closed whatever happens; the cursor's owners let go of what is left.
  const std::unique_ptr<Cursor> rows = std::move(cursor);
  try {
    rows->Close();
  } catch (const EDatabaseError&) {
  }
}

}  // namespace db

TSQLQuery::TSQLQuery(TSQLConnection* connection)
    : connection_(connection), statement_(std::make_shared<db::Statement>()) {
  if (connection_) {
    connection_->queries_.push_back(this);
    connection_->Attachment()->Add(statement_);
  }
}

TSQLQuery::~TSQLQuery() {
  if (!connection_) return;
  // Rows still open are closed on the database thread; the attachment lets go of the statement after.
  if (statement_->cursor)
    connection_->RunBounded([statement = statement_](work::Progress&) { statement->CloseCursor(); });
  std::erase(connection_->queries_, this);
  connection_->Attachment()->Remove(statement_.get());
}

void TSQLQuery::SetSQL(std::string_view text) {
  Close();
  statement_->text = text;
}

AnsiString TSQLQuery::SQL() const { return statement_->SQL(); }

db::QueryWork TSQLQuery::Work() const {
  if (!connection_) return {nullptr, nullptr, statement_, ParamCheck, BeforeCommit};
  return {connection_->Attachment(), connection_->Settings(), statement_, ParamCheck, BeforeCommit};
}

void TSQLQuery::ExecSQL() {
  if (!connection_) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
  connection_->Run([work = Work()](work::Progress& progress) {
    work.statement->Execute(*work.attachment, *work.settings, work.paramCheck, progress, work.beforeCommit);
  });
}

void TSQLQuery::Open() {
  if (statement_->cursor) return;
  if (!connection_) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
  connection_->Run([work = Work()](work::Progress& progress) {
    work.statement->Open(*work.attachment, *work.settings, work.paramCheck, progress);
  });
}

bool TSQLQuery::IsEmpty() const { return !statement_->cursor || statement_->cursor->Empty(); }

std::optional<AnsiString> TSQLQuery::FirstText() const {
  if (!statement_->cursor) return std::nullopt;
  return statement_->cursor->FirstText();
}

void TSQLQuery::Close() {
  if (!statement_->cursor) return;
  if (connection_) {
    connection_->Run([statement = statement_](work::Progress&) { statement->CloseCursor(); });
  } else {
    statement_->CloseCursor();
  }
}

namespace db {

std::optional<AnsiString> FindParameter(std::string_view text) {
  // Any of the three marks ends quoted text, whichever of them opened it: "'\"" is quoted text closed,
  // not a string holding a double quotation mark. That refuses some statements the database would take,
  // but it is the rule the scripts were written against, and no line it refuses is ever sent.
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == ':') {
      if (i + 1 < text.size() && text[i + 1] == ':') {
        ++i;  // "::" marks no parameter (a cast or a label, never a value)
        continue;
      }
      const std::size_t end = text.find_first_of(" ,;)\r\n", i + 1);
      return AnsiString(
          text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    }
  }
  return std::nullopt;
}

std::optional<AnsiString> RefusalBeforeSending(std::string_view text, bool paramCheck) {
  if (text.empty()) return AnsiString(db_texts::kNoStatement);
  if (paramCheck) {
    if (const auto name = FindParameter(text)) return Format(db_texts::kNoParameterValue, *name);
  }
  return std::nullopt;
}

}  // namespace db
