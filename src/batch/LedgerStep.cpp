#include "batch/LedgerStep.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "classlib/Win1251.h"
#include "db/DatabaseThread.h"
#include "db/FailureReport.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "db/Session.h"
#include "db/Transaction.h"

namespace batch::ledger {

DatabaseLedger::DatabaseLedger(TSQLConnection& connection, const Script* script, Runner runner)
    : connection_(connection), script_(script), runner_(std::move(runner)) {}

DatabaseLedger::~DatabaseLedger() {
  if (!ledger_) return;
  if (connection_.Thread().Abandoned()) {
    (void)ledger_.release();  // the thread left behind may still be in it
    return;
  }
  try {
    connection_.Run([this] { ledger_.reset(); });
  } catch (...) {
    // The connection is gone, and the lock with it.
  }
}

Start DatabaseLedger::Begin(const StepChoice& choice) {
  Start start;
  try {
    connection_.Run([&] {
      ledger_ = std::make_unique<Ledger>(connection_.Session(), runner_);
      if (choice.check) {
        if (!ledger_->Present()) return;  // nothing recorded anywhere: from line 1
        if (const std::optional<Holder> holder = ledger_->Probe()) {
          start.kind = Start::Kind::Busy;
          start.reason = "the ledger's lock is " + holder->Describe();
          return;
        }
      } else {
        start.made = ledger_->Make();
        if (const std::optional<Holder> holder = ledger_->Lock()) {
          start.kind = Start::Kind::Busy;
          start.reason = "the ledger's lock is " + holder->Describe();
          return;
        }
      }
      const Reading reading = ledger_->Read(*script_, choice.continueFrom);
      const Decision decision =
          Decide(*script_, reading, {choice.continueFrom.has_value(), choice.newScript});
      start.from = decision.from;
      start.rows = !reading.rows.empty() || decision.adopt > 0;
      start.reason = decision.reason;
      if (decision.adopt > 0 && !choice.check) ledger_->Adopt(*script_, *choice.continueFrom, decision.adopt);
      switch (decision.verdict) {
        case Decision::Verdict::New:
        case Decision::Verdict::Resume:
          start.kind = Start::Kind::Run;
          break;
        case Decision::Verdict::Already:
          start.kind = Start::Kind::Already;
          break;
        case Decision::Verdict::NeedsAttention:
          start.kind = Start::Kind::NeedsAttention;
          break;
      }
    });
  } catch (...) {
    start.kind = Start::Kind::Failed;
    start.reason = failure_report::MessageOf(std::current_exception());
  }
  return start;
}

void DatabaseLedger::Attach(TSQLQuery& query, int from) {
  Ledger* ledger = ledger_.get();
  const Script* script = script_;
  query.BeforeCommit = [ledger, script, line = from - 1](db::Transaction& transaction) mutable {
    ledger->Record(transaction, *script, ++line);
  };
}

std::vector<HistoryEntry> DatabaseLedger::History() {
  std::vector<HistoryEntry> entries;
  connection_.Run([&] {
    ledger_ = std::make_unique<Ledger>(connection_.Session(), runner_);
    if (ledger_->Present()) entries = ledger_->History();
  });
  return entries;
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
  std::size_t nameWidth = 4;
  for (const HistoryEntry& e : entries) nameWidth = std::max(nameWidth, e.name.size());
  if (!entries.empty()) {
    out += "  " + std::string("HASH") + std::string(62, ' ') + "NAME" + std::string(nameWidth - 4 + 2, ' ') +
           "LINES  FIRST                LAST                 HOSTS\n";
  }
  for (const HistoryEntry& e : entries) {
    std::string lines = std::to_string(e.lines);
    lines.resize(std::max<std::size_t>(lines.size(), 5), ' ');
    out += "  " + e.hash + "  " + e.name + std::string(nameWidth - e.name.size() + 2, ' ') + lines + "  " +
           e.first + "  " + e.last + "  " + e.hosts + "\n";
  }
  return out;
}

}  // namespace batch::ledger
