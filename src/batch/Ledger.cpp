/*
 * Records in the database which lines of a script it has had, and keeps two runners from applying
 * lines to it at once. The usual path is Make for the tables, Lock for the one lock row, Read for
 * the rows held, the pure function Decide for where to start, Adopt when an earlier script's rows
 * are taken over, then Record for a line inside that line's transaction. The methods share lock_,
 * the open transaction that is the lock, and insert_, the prepared insert of a row. Make has to
 * come before the rest, which expects the tables to exist.
 */
#include "batch/Ledger.h"

#include <pwd.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <cctype>
#include <charconv>

#include "classlib/StringList.h"
#include "classlib/Win1251.h"
#include "db/DatabaseError.h"
#include "db/Session.h"
#include "db/Transaction.h"

namespace batch::ledger {

namespace {

// Runs parallel to kCreate: Make looks for the name at index i and runs the statement at index i,
// so both lists must keep one order. Present compares a count with this list's size, so a new
// table must be added to kPresent as well.
constexpr const char* kTables[] = {"POPRAVKI_LEDGER", "POPRAVKI_LOCK_HOLDERS", "POPRAVKI_LOCK"};

// Each made by itself: a table cannot be used in the transaction that makes it ("Table unknown").
constexpr const char* kCreate[] = {
    "create table POPRAVKI_LEDGER ("
    "SCRIPT_HASH char(64) character set ascii not null, "
    "LINE_NO integer not null, "
    "LINE_HASH char(64) character set ascii not null, "
    "SCRIPT_NAME varchar(255) character set utf8, "
    "APPLIED_AT timestamp not null, "
    "HOST varchar(255) character set utf8, "
    "OS_USER varchar(255) character set utf8, "
    "PID integer, "
    "DB_USER varchar(63) character set utf8, "
    "primary key (SCRIPT_HASH, LINE_NO))",
    "create table POPRAVKI_LOCK_HOLDERS ("
    "TRANSACTION_ID varchar(20) character set ascii not null primary key, "
    "ATTACHMENT_ID varchar(20) character set ascii, "
    "HOST varchar(255) character set utf8, "
    "OS_USER varchar(255) character set utf8, "
    "PID integer, "
    "DB_USER varchar(63) character set utf8, "
    "SINCE timestamp not null)",
    "create table POPRAVKI_LOCK ("
    "ID integer not null primary key, "
    "TRANSACTION_ID varchar(20) character set ascii, "
    "SINCE timestamp)",
};

// Record fills the seven placeholders in this order. The time and database user come from the
// server, so rows written from hosts with different clocks still compare.
constexpr std::string_view kInsertRow =
    "insert into POPRAVKI_LEDGER (SCRIPT_HASH, SCRIPT_NAME, LINE_NO, LINE_HASH, APPLIED_AT, HOST, OS_USER, "
    "PID, DB_USER) values (?, ?, ?, ?, current_timestamp, ?, ?, ?, current_user)";

// The names are in capitals because Firebird stores unquoted identifiers in upper case and this
// comparison is exact.
constexpr std::string_view kPresent =
    "select count(*) from rdb$relations where rdb$relation_name in "
    "('POPRAVKI_LEDGER', 'POPRAVKI_LOCK_HOLDERS', 'POPRAVKI_LOCK')";

// Text for a column of UTF-8: bytes that are not UTF-8 are read as Windows-1251, as the reports read
// them; cut to `limit` characters.
std::string ColumnText(std::string_view bytes, std::size_t limit = 255) {
  std::string text = win1251::IsUtf8(bytes) ? std::string(bytes) : win1251::ToUtf8(bytes);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character and is not counted, so the cut falls on
    // the first byte of a character and splits none. With a limit of 2, "aéb" (4 bytes) passes the
    // limit at b, index 3, and keeps the 3 bytes of "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Null, empty or non-numeric text gives 0, since from_chars leaves the value alone when it fails;
// digits followed by something else give the digits, "12 " being 12.
long long Number(const std::optional<std::string>& text) {
  long long value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

std::string Text(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// A timestamp cast to text in dialect 3 ("2026-12-19 10:15:02.1230"), without its fraction.
std::string Time(const std::optional<std::string>& text) { return Text(text).substr(0, 19); }

std::string_view SkipBlanksAndComments(std::string_view s) {
  for (;;) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    if (s.substr(0, 2) != "/*") return s;
    const std::size_t end = s.find("*/", 2);
    // An unclosed comment takes the rest of the line, so Word then finds an empty word and the
    // line counts as no transaction control.
    if (end == std::string_view::npos) return {};
    s.remove_prefix(end + 2);
  }
}

// The next word, in upper case, and the text after it.
std::string Word(std::string_view& s) {
  s = SkipBlanksAndComments(s);
  std::string word;
  // The word ends at the first character that is not a letter, digit or underscore: "commit;"
  // gives COMMIT, while "commit_log" stays one word and matches nothing. The cast to unsigned char
  // is needed because isalnum is undefined for negative values.
  while (!s.empty() && (std::isalnum(static_cast<unsigned char>(s.front())) || s.front() == '_')) {
    word += char(std::toupper(static_cast<unsigned char>(s.front())));
    s.remove_prefix(1);
  }
  return word;
}

// Decide compares the row at index i with line i + 1, so the order by is part of its contract. The
// hash fills its char(64) column exactly, so no padding blanks get into the comparison.
std::vector<LineRow> LineRows(db::Transaction& transaction, const std::string& hash) {
  std::vector<LineRow> rows;
  for (const db::Row& row : transaction.Select(
           "select LINE_NO, LINE_HASH from POPRAVKI_LEDGER where SCRIPT_HASH = ? order by LINE_NO", {hash}))
    rows.push_back({int(Number(row[0])), Text(row[1])});
  return rows;
}

}  // namespace

// Hashes are compared as text, here and in SQL, so the lower case that toHex gives must stay;
// upper case would make the rows already stored look like other scripts.
std::string Sha256(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// One changed byte gives the file a new hash and so no rows of its own; the name and the line
// hashes are what still tie it to its earlier form. The name is cut as the column needs, and Read
// searches with the same cut text.
Script Identify(std::string_view fileBytes, const std::string& fileName, const TStringList& lines) {
  Script script;
  script.hash = Sha256(fileBytes);
  const std::size_t slash = fileName.rfind('/');
  script.name = ColumnText(slash == std::string::npos ? fileName : fileName.substr(slash + 1));
  for (int i = 0; i < lines.Count(); ++i) script.lines.push_back(Sha256(lines.Line(i)));
  return script;
}

bool ControlsTransaction(std::string_view line) {
  const std::string first = Word(line);
  if (first == "COMMIT" || first == "ROLLBACK") return true;
  return first == "SET" && Word(line) == "TRANSACTION";
}

Runner ThisProcess() {
  Runner runner;
  char host[256] = {};
  // One byte is held back because gethostname need not end a truncated name with a zero. A failure
  // here or in the user lookup leaves the field empty and stops nothing.
  if (::gethostname(host, sizeof host - 1) == 0) runner.host = host;
  if (const passwd* user = ::getpwuid(::geteuid())) runner.osUser = user->pw_name;
  runner.pid = ::getpid();
  return runner;
}

std::string Holder::Describe() const {
  return "held by process " + std::to_string(pid) + " of " + osUser + " on " + host + " since " + since +
         " (database user " + dbUser + ", attachment " + std::to_string(attachment) + ")";
}

Decision Decide(const Script& script, const Reading& reading, const Choice& choice) {
  Decision decision;
  const int count = int(script.lines.size());
  const auto attention = [&](std::string reason) {
    decision.verdict = Decision::Verdict::NeedsAttention;
    decision.reason = std::move(reason);
    return decision;
  };
  if (!reading.rows.empty()) {
    for (std::size_t i = 0; i < reading.rows.size(); ++i) {
      const LineRow& row = reading.rows[i];
      const int expected = int(i) + 1;
      // This test and the next keep the hash lookup below within bounds: the line is at most count
      // and equals i + 1. Rows 1 and 3 of a five-line script stop at i = 1, where 2 is expected.
      if (row.line > count)
        return attention("the ledger records line " + std::to_string(row.line) +
                         " of this script, which has " + std::to_string(count) + " lines");
      if (row.line != expected)
        return attention("the ledger records line " + std::to_string(row.line) + " but not line " +
                         std::to_string(expected));
      if (row.lineHash != script.lines[std::size_t(row.line - 1)])
        return attention("line " + std::to_string(row.line) + " differs from the line the ledger records");
    }
    const int done = int(reading.rows.size());
    decision.verdict = done == count ? Decision::Verdict::Already : Decision::Verdict::Resume;
    decision.from = done + 1;
    return decision;
  }
  if (choice.newScript) return decision;
  if (choice.continueFrom) {
    int matched = 0;
    for (const LineRow& row : reading.continued) {
      if (row.line != matched + 1 || matched >= count || row.lineHash != script.lines[std::size_t(matched)])
        break;
      ++matched;
    }
    if (matched == 0) return decision;
    decision.adopt = matched;
    decision.from = matched + 1;
    decision.verdict = matched == count ? Decision::Verdict::Already : Decision::Verdict::Resume;
    return decision;
  }
  if (reading.earlier) {
    const Earlier& e = *reading.earlier;
    return attention("an earlier script " + script.name + " begins with the same line: " + e.hash + ", " +
                     std::to_string(e.lines) + " lines applied, " + e.first + " to " + e.last +
                     "; give --continue-from " + e.hash + " or --new-script");
  }
  return decision;
}

Ledger::Ledger(db::Session& session, Runner runner) : session_(session), runner_(std::move(runner)) {}

// A destructor is noexcept by default, so an exception from the rollback would end the program if
// it got out.
Ledger::~Ledger() {
  try {
    Release();
  } catch (...) {
    // The connection is gone, and the lock with it.
  }
}

// Each count starts a new transaction, so it sees what other runners have committed by then;
// Make's catch blocks rely on that. A select of count(*) without grouping gives exactly one row.
long long Ledger::CountOf(std::string_view sql, const db::Values& values) {
  const std::unique_ptr<db::Transaction> reading = session_.Start(true);
  const long long count = Number(reading->Select(sql, values).at(0).at(0));
  reading->Commit();
  return count;
}

bool Ledger::Present() { return CountOf(kPresent) == long(std::size(kTables)); }

// The lock row matters as much as the tables, because an update that matches no row locks nothing.
// A set left half made is completed, since each table is checked by itself.
bool Ledger::Make() {
  constexpr std::string_view kLockRow = "select count(*) from POPRAVKI_LOCK where ID = 1";
  // The usual case, every run after the first: two reads, nothing written.
  if (Present() && CountOf(kLockRow) > 0) return false;
  constexpr std::string_view kThere = "select count(*) from rdb$relations where rdb$relation_name = ?";
  bool made = false;
  for (std::size_t i = 0; i < std::size(kTables); ++i) {
    if (CountOf(kThere, {kTables[i]}) > 0) continue;
    try {
      // Waiting on a creator under way, so that its table is seen once it has committed.
      const std::unique_ptr<db::Transaction> making = session_.Start(false);
      making->Execute(kCreate[i]);
      making->Commit();
      made = true;
    } catch (const EDatabaseError&) {
      // Another runner made it meanwhile: its table is as good as ours. Any other refusal stands.
      if (CountOf(kThere, {kTables[i]}) == 0) throw;
    }
  }
  try {
    const std::unique_ptr<db::Transaction> row = session_.Start(true);
    // rdb$database holds a single row, so the select yields one 1 or, when the lock row exists,
    // nothing to insert.
    row->Execute(
        "insert into POPRAVKI_LOCK (ID) select 1 from rdb$database "
        "where not exists (select 1 from POPRAVKI_LOCK where ID = 1)");
    row->Commit();
  } catch (const EDatabaseError&) {
    // Two runners inserted it at once: the primary key kept one.
    if (CountOf(kLockRow) == 0) throw;
  }
  // Tells of tables only: adding just the lock row still gives false.
  return made;
}

std::optional<Holder> Ledger::Lock() { return TryLock(true); }

// A probe names no holder of its own: it keeps nothing, so nobody can meet it.
std::optional<Holder> Ledger::Probe() {
  std::optional<Holder> holder = TryLock(false);
  // Undoes the update if the probe got the row. It ends whatever lock_ holds, so a probe made
  // between Lock and Release gives up the lock.
  Release();
  return holder;
}

// The lock is the uncommitted update of one row, so it lasts exactly as long as the transaction
// that made it. An empty result means it was obtained.
std::optional<Holder> Ledger::TryLock(bool naming) {
  std::unique_ptr<db::Transaction> lock = session_.Start(true);
  // The number must be that of the lock's own transaction, since a refused runner is told that
  // number and looks the holder up by it.
  const db::Row self =
      lock->Select(
              "select cast(current_transaction as varchar(20)), cast(current_connection as varchar(20)) "
              "from rdb$database")
          .at(0);
  if (naming) {
    // Committed in a separate transaction before the update is tried: others cannot see
    // uncommitted rows, and naming after the update would leave a moment when the lock is held by
    // nobody known.
    const std::unique_ptr<db::Transaction> holder = session_.Start(true);
    holder->Execute(
        "insert into POPRAVKI_LOCK_HOLDERS (TRANSACTION_ID, ATTACHMENT_ID, HOST, OS_USER, PID, DB_USER, "
        "SINCE) "
        "values (?, ?, ?, ?, ?, current_user, current_timestamp)",
        {Text(self[0]), Text(self[1]), ColumnText(runner_.host), ColumnText(runner_.osUser),
         std::to_string(runner_.pid)});
    holder->Commit();
  }
  const std::optional<long long> other = lock->ExecuteUnlessLocked(
      "update POPRAVKI_LOCK set TRANSACTION_ID = ?, SINCE = current_timestamp where ID = 1", {Text(self[0])});
  if (!other) {
    // Before the lines: each line's row then costs one round trip, not a prepare as well.
    if (naming && !insert_) insert_ = std::make_unique<db::Prepared>(*lock, kInsertRow);
    // Moved and not committed, because ending this transaction in either way frees the row.
    lock_ = std::move(lock);
    return std::nullopt;
  }
  lock->Rollback();
  const std::unique_ptr<db::Transaction> reading = session_.Start(true);
  const std::vector<db::Row> rows = reading->Select(
      "select HOST, OS_USER, DB_USER, cast(SINCE as varchar(24)), PID, ATTACHMENT_ID from "
      "POPRAVKI_LOCK_HOLDERS "
      "where TRANSACTION_ID = ?",
      {std::to_string(*other)});
  reading->Commit();
  Holder holder;
  if (!rows.empty()) {
    // The braces fill Holder's fields in the order of their declaration, so the select's columns
    // must keep that order.
    holder = {Text(rows[0][0]), Text(rows[0][1]),   Text(rows[0][2]),
              Time(rows[0][3]), Number(rows[0][4]), Number(rows[0][5])};
  } else {
    // A holder that did not name itself (not this program): only its transaction is known.
    holder.host = "an unnamed holder, transaction " + std::to_string(*other);
  }
  return holder;
}

void Ledger::Release() {
  if (!lock_) return;
  // Moved out first, so that lock_ is empty even if the rollback throws, and a second call does
  // nothing.
  const std::unique_ptr<db::Transaction> lock = std::move(lock_);
  lock->Rollback();
}

Reading Ledger::Read(const Script& script, const std::optional<std::string>& continueFrom) {
  // Under the lock, in its transaction (read committed: it sees every row committed until now); a check
  // holds none and reads in a transaction of its own.
  std::unique_ptr<db::Transaction> own;
  if (!lock_) own = session_.Start(true);
  db::Transaction* reading = lock_ ? lock_.get() : own.get();
  Reading result;
  result.rows = LineRows(*reading, script.hash);
  // Needed only without rows of its own, since Decide looks no further when there are some.
  if (result.rows.empty() && continueFrom) result.continued = LineRows(*reading, *continueFrom);
  if (result.rows.empty() && !script.lines.empty()) {
    // The inner select finds scripts by their first line, the outer one counts all their rows.
    // Times written year first sort as text in order of time, so the first row is the latest
    // script.
    const std::vector<db::Row> earlier = reading->Select(
        "select SCRIPT_HASH, count(*), cast(min(APPLIED_AT) as varchar(24)), cast(max(APPLIED_AT) as "
        "varchar(24)) "
        "from POPRAVKI_LEDGER "
        "where SCRIPT_HASH in (select SCRIPT_HASH from POPRAVKI_LEDGER "
        "where SCRIPT_NAME = ? and LINE_NO = 1 and LINE_HASH = ? and SCRIPT_HASH <> ?) "
        "group by SCRIPT_HASH order by 4 desc",
        {script.name, script.lines.front(), script.hash});
    if (!earlier.empty())
      result.earlier =
          Earlier{Text(earlier[0][0]), int(Number(earlier[0][1])), Time(earlier[0][2]), Time(earlier[0][3])};
  }
  // Only a transaction started here is ended; committing the lock's would release it.
  if (own) own->Commit();
  return result;
}

void Ledger::Adopt(const Script& script, const std::string& from, int adopt) {
  const std::unique_ptr<db::Transaction> adopting = session_.Start(true);
  adopting->Execute(
      "insert into POPRAVKI_LEDGER (SCRIPT_HASH, SCRIPT_NAME, LINE_NO, LINE_HASH, APPLIED_AT, HOST, OS_USER, "
      "PID, DB_USER) select ?, ?, LINE_NO, LINE_HASH, APPLIED_AT, HOST, OS_USER, PID, DB_USER "
      "from POPRAVKI_LEDGER where SCRIPT_HASH = ? and LINE_NO <= ?",
      {script.hash, script.name, from, std::to_string(adopt)});
  adopting->Commit();
}

// Prepared once: a line's own statement costs its execute, its row no more than one of its own.
void Ledger::Record(db::Transaction& transaction, const Script& script, int line) {
  if (!insert_) insert_ = std::make_unique<db::Prepared>(transaction, kInsertRow);
  insert_->Execute(transaction,
                   {script.hash, script.name, std::to_string(line), script.lines.at(std::size_t(line - 1)),
                    ColumnText(runner_.host), ColumnText(runner_.osUser), std::to_string(runner_.pid)});
}

std::vector<HistoryEntry> Ledger::History() {
  const std::unique_ptr<db::Transaction> reading = session_.Start(true);
  std::vector<HistoryEntry> entries;
  // One file may have been run under several names, and grouping by hash allows one, so max picks
  // the last in sort order.
  for (const db::Row& row : reading->Select(
           "select SCRIPT_HASH, max(SCRIPT_NAME), count(*), cast(min(APPLIED_AT) as varchar(24)), "
           "cast(max(APPLIED_AT) as varchar(24)) "
           "from POPRAVKI_LEDGER group by SCRIPT_HASH order by 5 desc")) {
    // The count is the third column but the last field, after hosts, which starts empty and is
    // filled below.
    HistoryEntry entry{Text(row[0]), Text(row[1]), Time(row[3]), Time(row[4]), {}, int(Number(row[2]))};
    for (const db::Row& host : reading->Select(
             "select distinct HOST from POPRAVKI_LEDGER where SCRIPT_HASH = ? order by 1", {entry.hash}))
      entry.hosts += (entry.hosts.empty() ? "" : ",") + Text(host[0]);
    entries.push_back(std::move(entry));
  }
  reading->Commit();
  return entries;
}

}  // namespace batch::ledger
