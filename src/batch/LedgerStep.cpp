/*
 * Runs ledger work on a connection's database thread and brings the outcome back through shared
 * pointers the work owns. Begin creates the Ledger inside shared_, and the callback installed by
 * Attach records through that same object before each commit, so lines may run only after a Begin
 * that answered Run. The destructor drops the Ledger on the database thread. HistoryText needs no
 * connection: it only formats the entries that History returned.
 */
#include "batch/LedgerStep.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "classlib/Win1251.h"
#include "db/FailureReport.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "db/Session.h"
#include "db/Transaction.h"

namespace batch::ledger {

namespace {

// Runs `step` on the connection's database thread with its open session, connecting first.
template <class Step>
void OnSession(TSQLConnection& connection, Step step) {
  // Attachment and settings are copied into the work, so it holds no reference to `connection`. A
  // step returns nothing; its results travel through what it captured.
  connection.Run(
      [attachment = connection.Attachment(), settings = connection.Settings(),
       step = std::move(step)](work::Progress& progress) { step(attachment->Opened(*settings, progress)); });
}

}  // namespace

DatabaseLedger::DatabaseLedger(TSQLConnection& connection, const Script* script, Runner runner)
    : connection_(connection), shared_(std::make_shared<Shared>()) {
  // Without a script the optional stays empty, and then only History may be used: Begin and
  // Attach's callback both dereference it.
  if (script) shared_->script = *script;
  shared_->runner = std::move(runner);
}

DatabaseLedger::~DatabaseLedger() {
  try {
    connection_.RunBounded([shared = shared_](work::Progress&) { shared->ledger.reset(); });
  } catch (...) {
    // The connection is gone, and the lock with it.
  }
}

Start DatabaseLedger::Begin(const StepChoice& choice) {
  const auto start = std::make_shared<Start>();
  try {
    OnSession(connection_, [shared = shared_, choice, start](db::Session& session) {
      shared->ledger = std::make_unique<Ledger>(session, shared->runner);
      Ledger& ledger = *shared->ledger;
      const Script& script = *shared->script;
      if (choice.check) {
        if (!ledger.Present()) return;  // nothing recorded anywhere: from line 1
        if (const std::optional<Holder> holder = ledger.Probe()) {
          start->kind = Start::Kind::Busy;
          start->reason = "the ledger's lock is " + holder->Describe();
          return;
        }
      } else {
        // Stored before the lock is tried, so a Busy answer still tells that the tables were made.
        start->made = ledger.Make();
        if (const std::optional<Holder> holder = ledger.Lock()) {
          start->kind = Start::Kind::Busy;
          start->reason = "the ledger's lock is " + holder->Describe();
          return;
        }
      }
      // Read after the lock is taken, so that the decision rests on rows no other holder of the
      // lock is adding to.
      const Reading reading = ledger.Read(script, choice.continueFrom);
      const Decision decision = Decide(script, reading, {choice.continueFrom.has_value(), choice.newScript});
      start->from = decision.from;
      // Adopted lines count as rows even under --check, where Adopt is skipped, so the check gives
      // the same answer as a real run.
      start->rows = !reading.rows.empty() || decision.adopt > 0;
      start->reason = decision.reason;
      if (decision.adopt > 0 && !choice.check) ledger.Adopt(script, *choice.continueFrom, decision.adopt);
      switch (decision.verdict) {
        case Decision::Verdict::New:
        case Decision::Verdict::Resume:
          start->kind = Start::Kind::Run;
          break;
        case Decision::Verdict::Already:
          start->kind = Start::Kind::Already;
          break;
        case Decision::Verdict::NeedsAttention:
          start->kind = Start::Kind::NeedsAttention;
          break;
      }
    });
  } catch (...) {
    // The other fields keep what the step had set before it threw, `made` for instance.
    start->kind = Start::Kind::Failed;
    start->reason = failure_report::MessageOf(std::current_exception());
  }
  return *start;
}

void DatabaseLedger::Attach(TSQLQuery& query, int from) {
  query.BeforeCommit = [shared = shared_,
                        line = std::make_shared<int>(from - 1)](db::Transaction& transaction) {
    shared->ledger->Record(transaction, *shared->script, ++*line);
  };
}

std::vector<HistoryEntry> DatabaseLedger::History() {
  const auto entries = std::make_shared<std::vector<HistoryEntry>>();
  OnSession(connection_, [shared = shared_, entries](db::Session& session) {
    // Replaces whatever Ledger an earlier Begin left here, so this must not come between Begin and
    // the lines.
    shared->ledger = std::make_unique<Ledger>(session, shared->runner);
    if (shared->ledger->Present()) *entries = shared->ledger->History();
  });
  return *entries;
}

std::string HistoryText(const std::string& database, const std::vector<HistoryEntry>& entries, bool json) {
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  std::string out;
  if (json) {
    for (const HistoryEntry& e : entries) {
      const QJsonObject object{
          {"database", q(win1251::IsUtf8(database) ? database : win1251::ToUtf8(database))},
          {"hash", q(e.hash)},
          {"name", q(e.name)},
          {"lines", e.lines},
          {"first", q(e.first)},
          {"last", q(e.last)},
          {"hosts", q(e.hosts)}};
      out += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return out;
  }
  out += database + (entries.empty() ? ": the ledger holds no script\n" : "\n");
  // Starts at the length of "NAME", which keeps the unsigned `nameWidth - 4` below from wrapping.
  // With a longest name of 11 bytes the heading gets 9 blanks, 13 columns in all, the same as the
  // name and its 2 blanks.
  std::size_t nameWidth = 4;
  for (const HistoryEntry& e : entries) nameWidth = std::max(nameWidth, e.name.size());
  if (!entries.empty()) {
    // 4 letters and 62 blanks make 66: a hash of 64 digits and the gap of 2.
    out += "  " + std::string("HASH") + std::string(62, ' ') + "NAME" + std::string(nameWidth - 4 + 2, ' ') +
           "LINES  FIRST                LAST                 HOSTS\n";
  }
  for (const HistoryEntry& e : entries) {
    std::string lines = std::to_string(e.lines);
    // The max keeps resize from cutting digits: 37 gains three blanks, 123456 stays whole.
    lines.resize(std::max<std::size_t>(lines.size(), 5), ' ');
    out += "  " + e.hash + "  " + e.name + std::string(nameWidth - e.name.size() + 2, ' ') + lines + "  " +
           e.first + "  " + e.last + "  " + e.hosts + "\n";
  }
  return out;
}

}  // namespace batch::ledger
