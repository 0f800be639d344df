#include "script/StatementRun.h"

#include "classlib/Termination.h"
#include "db/DatabaseThread.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"

StatementRun::StatementRun(TSQLQuery& query, TStringList lines, std::function<void()> finished)
    : query_(query), state_(std::make_shared<State>()) {
  state_->lines = std::move(lines);
  // The task shares the state, so that a run left behind still has its lines after the runner is gone.
  auto task = [&query, state = state_, finished = std::move(finished)] {
    Execute(query, *state);
    {
      const std::lock_guard lock(state->mutex);
      state->phase.store(Phase::Finished);
    }
    state->finishedChanged.notify_all();
    finished();
  };
  if (TSQLConnection* connection = query.SQLConnection()) {
    connection->Thread().Post(std::move(task));
  } else {
    task();  // the first line fails before anything reaches a client
  }
}

StatementRun::~StatementRun() {
  if (!abandoned_) Join();
}

void StatementRun::Execute(TSQLQuery& query, State& state) {
  try {
    const int count = state.lines.Count();
    for (int i = 0; i < count; ++i) {
      // Asked to end: what has run stays committed, nothing further starts.
      if (TerminationRequested()) return;
      query.SetSQL({});
      query.SetSQL(state.lines.Line(i));
      // Executing connects first when the connection is closed; doing it apart tells a connect, which
      // nothing can interrupt, from a statement, which the server can cancel.
      if (TSQLConnection* connection = query.SQLConnection(); connection && !connection->Connected()) {
        state.phase.store(Phase::Connecting);
        connection->Open();
        if (TerminationRequested()) return;
      }
      state.phase.store(Phase::Executing);
      query.ExecSQL();
      state.phase.store(Phase::Starting);
      state.completed.store(i + 1);
    }
  } catch (...) {
    state.failure = std::current_exception();
  }
}

void StatementRun::Join() {
  std::unique_lock lock(state_->mutex);
  state_->finishedChanged.wait(lock, [this] { return Finished(); });
}

void StatementRun::RethrowFailure() const {
  if (state_->failure) std::rethrow_exception(state_->failure);
}

void StatementRun::Cancel(bool abort) {
  if (CurrentPhase() != Phase::Executing) return;
  if (TSQLConnection* connection = query_.SQLConnection()) connection->CancelOperation(abort);
}

void StatementRun::Abandon() {
  abandoned_ = true;
  if (TSQLConnection* connection = query_.SQLConnection()) connection->Thread().Abandon();
}
