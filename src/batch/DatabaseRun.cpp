#include "batch/DatabaseRun.h"

#include <chrono>
#include <memory>

#include "batch/LedgerStep.h"
#include "batch/LogWriter.h"
#include "batch/Options.h"
#include "batch/State.h"
#include "classlib/Controls.h"
#include "classlib/DatabaseNames.h"
#include "classlib/StandardError.h"
#include "classlib/Termination.h"
#include "db/ConnectDatabase.h"
#include "db/DesignedSettings.h"
#include "db/FailureReport.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "script/CorrectionCommands.h"
#include "script/RunPresenter.h"
#include "work/Wait.h"

namespace batch {

std::string Claims::Claim(const std::string& key, const std::string& given) {
  const std::lock_guard lock(mutex_);
  return names_.emplace(key, given).first->second;
}

namespace {

using Clock = std::chrono::steady_clock;

// What a run shows without a window: nothing to paint, and the plain wait.
// The bar's position is published for the live view after each frame.
class BatchPresenter : public RunPresenter {
 public:
  BatchPresenter(const TProgressBar& bar, Progress& progress) : bar_(bar), progress_(progress) {}
  void Paint() override {}
  void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) override {
    work::Wait(ticket, &watch, [&] {
      frame();
      progress_.done.store(bar_.Position());
    });
  }

 private:
  const TProgressBar& bar_;
  Progress& progress_;
};

const char* ResultName(RunOutcome::Result result) {
  switch (result) {
    case RunOutcome::Result::Applied:
      return "applied";
    case RunOutcome::Result::Already:
      return "already";
    case RunOutcome::Result::Failed:
      return "failed";
    case RunOutcome::Result::Interrupted:
      return "interrupted";
  }
  return "failed";
}

// Nothing of the script can have taken effect: no statement was sent, or line 1 was refused by the
// server on a live connection, where nothing of it is committed.
bool Untouched(const RunOutcome& outcome) {
  if (outcome.committed > 0) return false;
  if (outcome.line == 0) return true;
  return outcome.line == 1 && outcome.result == RunOutcome::Result::Failed && outcome.refusedWithoutEffect;
}

class DatabaseRun {
 public:
  DatabaseRun(const Target& target, RunContext& context, Progress& progress)
      : target_(target),
        context_(context),
        options_(context.options),
        identity_(target.identity),
        identified_(!IsServerDatabaseName(target.given)),
        retried_(target.retried),
        presenter_(bar_, progress),
        log_(context.log.ForDatabase(context.options.check || context.options.history)) {
    record_.database = target.given;
    record_.lines = context.script.Count();
    ApplyDesignedSettings(*connection_);
    ApplyDesignedSettings(*query_);
  }

  Record Run() {
    if (options_.history) {
      if (Connect() && Identify()) History();
      return Outcome();
    }
    if (Connect() && Identify() && Decide() && Ledger()) {
      if (options_.check)
        Check();
      else if (RecordStarted())
        Lines();
    }
    return Outcome();
  }

 private:
  bool Connect() {
    const std::optional<DatabaseLogin> login = context_.loginFor(target_.given);
    AnsiString reason;
    ConnectRequest request{{target_.text, target_.given},
                           login ? std::optional<AnsiString>(login->user) : std::nullopt,
                           login ? std::optional<AnsiString>(login->password) : std::nullopt,
                           options_.lockTimeout,
                           options_.connectTimeout,
                           &reason};
    if (ConnectDatabaseWith(*connection_, target_.text, log_.journal(), request)) return true;
    // A connect given up on because the program is ending says nothing of the database.
    record_.result = TerminationRequested() ? "interrupted" : "unreachable";
    record_.reason = reason;
    return false;
  }

  // A server database is known by the file its server opened, which only the server can say.
  bool Identify() {
    if (!IsServerDatabaseName(target_.given)) return true;
    std::optional<AnsiString> file;
    try {
      query_->SetSQL(kServerFileNameQuery);
      query_->Open();
      file = query_->FirstText();
      query_->Close();
    } catch (...) {
      record_.reason = failure_report::MessageOf(std::current_exception());
    }
    if (!file) {
      record_.result = "failed";
      record_.reason = "the server did not say which file it opened: " + record_.reason;
      identified_ = false;
      return false;
    }
    identity_ = ServerIdentity(target_.given, *file);
    identified_ = true;
    const std::string first = context_.claims.Claim(identity_.key, target_.given);
    if (first != target_.given) {
      standard_error::Report(target_.given + ": the same database as " + first + "; run once");
      record_.result = kDropped;
      identified_ = false;
      return false;
    }
    return true;
  }

  bool Decide() {
    if (!context_.state || !IsServerDatabaseName(target_.given)) return true;  // a file was decided before
    const Verdict verdict = context_.state->Previous(identity_, options_.RunsWhatNeedsAttention());
    retried_ = verdict.retried;
    if (verdict.kind == Verdict::Kind::Run) return true;
    record_.result = verdict.kind == Verdict::Kind::Done ? "skipped" : "needs-attention";
    record_.reason = verdict.reason;
    recorded_ = false;  // nothing ran: the earlier entry stays the last
    return false;
  }

  // With --ledger, before anything else is asked of the database: the lock, then the ledger. Busy, needing
  // attention, already or failed here, nothing of the script runs.
  bool Ledger() {
    if (!context_.ledger) return true;
    ledger_ = std::make_unique<ledger::DatabaseLedger>(*connection_, context_.ledger, ledger::ThisProcess());
    ledgerStart_ = ledger_->Begin({options_.check, options_.continueFrom, options_.newScript});
    if (ledgerStart_.made)
      standard_error::Report(
          target_.given +
          ": the ledger's tables were made: POPRAVKI_LEDGER, POPRAVKI_LOCK_HOLDERS, POPRAVKI_LOCK");
    record_.reason = ledgerStart_.reason;
    switch (ledgerStart_.kind) {
      case ledger::Start::Kind::Run:
        record_.reason = {};
        return true;
      case ledger::Start::Kind::Already:
        record_.result = "already";
        break;
      case ledger::Start::Kind::Busy:
        record_.result = "busy";
        recorded_ = false;  // another run has it: nothing is known of this one
        break;
      case ledger::Start::Kind::NeedsAttention:
        record_.result = "needs-attention";
        recorded_ = false;
        break;
      case ledger::Start::Kind::Failed:
        record_.result = "failed";
        break;
    }
    return false;
  }

  // Nothing is written: a database without the ledger's tables has an empty history.
  void History() {
    recorded_ = false;
    try {
      record_.history = ledger::DatabaseLedger(*connection_, nullptr, ledger::ThisProcess()).History();
      record_.result = kHistoryRead;
    } catch (...) {
      record_.result = "failed";
      record_.reason = failure_report::MessageOf(std::current_exception());
    }
  }

  void Check() {
    record_.result = "would-run";
    record_.from = ledgerStart_.from;
    // The ledger's rows of this script say more than the check query can: it is not asked.
    if (options_.command != Options::Command::Guarded || ledgerStart_.rows) return;
    try {
      if (GlobalCorrectionsPresent(*query_)) {
        record_.result = "already";
        record_.from = 0;
      }
    } catch (...) {
      record_.result = "failed";
      record_.reason = failure_report::MessageOf(std::current_exception());
    }
  }

  // On disk before the first statement is sent: a run cut off from here on is known to be unfinished.
  bool RecordStarted() {
    if (!context_.state || context_.state->Started(target_.given, identity_)) return true;
    record_.result = "not-started";
    recorded_ = false;
    return false;
  }

  void Lines() {
    ScriptTarget run{*query_, label_, bar_, log_.journal(), presenter_, &context_.script, context_.atOnce};
    run.from = ledgerStart_.from - 1;
    if (ledger_) ledger_->Attach(*query_, ledgerStart_.from);
    // "-1"'s check query only where the ledger holds no row of this script: a half-applied script1.txt
    // may have added what it looks for.
    const bool guarded = options_.command == Options::Command::Guarded && !ledgerStart_.rows;
    RunOutcome outcome;
    try {
      outcome = guarded ? RunGuardedCorrection(run) : ExecuteScript(run, context_.scriptName);
    } catch (...) {  // the check query failed: no line, the engine's reason
      outcome.result = RunOutcome::Result::Failed;
      outcome.reason = failure_report::MessageOf(std::current_exception());
    }
    query_->BeforeCommit = nullptr;
    record_.result = ResultName(outcome.result);
    if (outcome.result != RunOutcome::Result::Already) record_.from = ledgerStart_.from;
    if (outcome.result == RunOutcome::Result::Applied && ledgerStart_.from > 1) record_.result = "resumed";
    record_.statements = outcome.committed;
    record_.line = outcome.line;
    record_.statement = outcome.statement;
    record_.reason = outcome.reason;
    untouched_ = Untouched(outcome);
  }

  // Recorded in the state, then in the log, before the caller reports it.
  Record Outcome() {
    record_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (context_.state && !options_.check && recorded_ && identified_)
      context_.state->Ended(target_.given, identity_, record_, untouched_ && !retried_);
    context_.log.Write(log_);
    ledger_.reset();  // the lock's transaction ends before the connection
    query_.reset();
    connection_.reset();
    return record_;
  }

  const Target& target_;
  RunContext& context_;
  const Options& options_;
  const Clock::time_point start_ = Clock::now();
  DatabaseIdentity identity_;
  Record record_;
  bool untouched_ = true;  // nothing of the script can have taken effect
  bool recorded_ = true;   // the outcome belongs in the state
  bool identified_;        // the database's identity is known (a server's once connected)
  bool retried_;
  // Work left behind owns what it uses: these may go whatever became of it.
  std::unique_ptr<TSQLConnection> connection_ = std::make_unique<TSQLConnection>();
  std::unique_ptr<TSQLQuery> query_ = std::make_unique<TSQLQuery>(connection_.get());
  TLabel label_;
  TProgressBar bar_;
  BatchPresenter presenter_;
  LogWriter::DatabaseLog log_;
  std::unique_ptr<ledger::DatabaseLedger> ledger_;  // with --ledger
  ledger::Start ledgerStart_;                       // from line 1 without
};

}  // namespace

Record RunDatabase(const Target& target, RunContext& context, Progress& progress) {
  return DatabaseRun(target, context, progress).Run();
}

}  // namespace batch
