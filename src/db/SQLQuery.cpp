#include "db/SQLQuery.h"

#include "classlib/Exception.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/DatabaseThread.h"
#include "db/SQLConnection.h"
#include "db/Session.h"

TSQLQuery::TSQLQuery(TSQLConnection* connection) : connection_(connection) {
  if (connection_) connection_->Register(this);
}

TSQLQuery::~TSQLQuery() {
  if (connection_) {
    if (cursor_) connection_->RunBlocking([this] { CloseCursor(); });
    connection_->Unregister(this);
  }
  // Left behind with its connection, the cursor belongs to the database thread's call.
  if (cursor_ && connection_ && connection_->Thread().Abandoned()) (void)cursor_.release();
}

void TSQLQuery::SetSQL(std::string_view text) {
  Close();
  text_ = text;
}

AnsiString TSQLQuery::SQL() const { return text_.empty() ? AnsiString() : text_ + "\r\n"; }

db::Session& TSQLQuery::CheckedSession() {
  if (!connection_) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
  db::Session& session = connection_->Session();
  // Both refusals happen before anything is sent, so the database never sees such a text.
  if (const auto refusal = db::RefusalBeforeSending(text_, ParamCheck)) throw EDatabaseError(*refusal);
  return session;
}

void TSQLQuery::ExecSQL() {
  if (!connection_) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
  connection_->Run([this] {
    if (BeforeCommit)
      CheckedSession().Execute(SQL(), BeforeCommit);
    else
      CheckedSession().Execute(SQL());
  });
}

void TSQLQuery::Open() {
  if (cursor_) return;
  if (!connection_) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
  connection_->Run([this] { cursor_ = CheckedSession().Open(SQL()); });
}

bool TSQLQuery::IsEmpty() const { return !cursor_ || cursor_->Empty(); }

std::optional<AnsiString> TSQLQuery::FirstText() const {
  if (!cursor_) return std::nullopt;
  return cursor_->FirstText();
}

void TSQLQuery::Close() {
  if (!cursor_) return;
  if (connection_) {
    connection_->Run([this] { CloseCursor(); });
  } else {
    CloseCursor();
  }
}

void TSQLQuery::CloseCursor() {
  if (!cursor_) return;
  // Closing never fails: the rows of a query whose connection is gone cannot be ended properly, and a
  // failed commit here would stop the next step (a new statement text, a disconnect) before it begins.
  // The query counts as closed whatever happens; the cursor's owners let go of what is left.
  const std::unique_ptr<db::Cursor> cursor = std::move(cursor_);
  try {
    cursor->Close();
  } catch (const EDatabaseError&) {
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
