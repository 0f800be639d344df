#include "db/SQLConnection.h"

#include <algorithm>
#include <condition_variable>
#include <exception>

#include "classlib/Waiting.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/DatabaseThread.h"
#include "db/GraceWatch.h"
#include "db/SQLQuery.h"
#include "db/Session.h"

namespace {

// One step handed to the database thread, as the caller's grace watch sees it.
struct StepState {
  std::atomic<bool> done{false};
  std::exception_ptr failure;  // written by the database thread before `done`
  std::mutex mutex;
  std::condition_variable doneChanged;
};

class StepWork : public WatchedWork {
 public:
  StepWork(TSQLConnection& connection, const StepState& state) : connection_(connection), state_(state) {}
  bool Finished() const override { return state_.done.load(); }
  int Completed() const override { return 0; }
  bool Connecting() const override { return connection_.Uninterruptible(); }
  void Cancel(bool abort) override { connection_.CancelOperation(abort); }
  void Abandon() override { connection_.Thread().Abandon(); }

 private:
  TSQLConnection& connection_;
  const StepState& state_;
};

}  // namespace

TSQLConnection::TSQLConnection() : thread_(std::make_unique<db::DatabaseThread>()) {}

TSQLConnection::~TSQLConnection() {
  RunBlocking([this] { Disconnect(); });
  // A query that outlives its connection must not reach back into it.
  for (TSQLQuery* query : queries_) query->connection_ = nullptr;
  // Left behind, the thread still uses the session: nothing of it may be destroyed under it.
  if (thread_->Abandoned()) {
    (void)session_.release();
    (void)thread_.release();
  }
}

void TSQLConnection::Open() {
  Run([this] { Connect(); });
}

void TSQLConnection::Close() {
  Run([this] { Disconnect(); });
}

void TSQLConnection::Connect() {
  if (session_) return;
  uninterruptible_.store(true);
  try {
    auto session = std::make_unique<db::Session>(*this);
    const std::lock_guard lock(cancelMutex_);
    session_ = std::move(session);
  } catch (...) {
    uninterruptible_.store(false);
    throw;
  }
  uninterruptible_.store(false);
}

void TSQLConnection::Disconnect() {
  if (!session_) return;
  // Disconnecting must succeed even when the server is gone: closing a query never fails, and the session
  // releases what it cannot detach.
  for (TSQLQuery* query : queries_) query->Close();
  uninterruptible_.store(true);
  std::unique_ptr<db::Session> session;
  {
    const std::lock_guard lock(cancelMutex_);
    session = std::move(session_);
  }
  session.reset();
  uninterruptible_.store(false);
}

void TSQLConnection::Run(std::function<void()> step) {
  if (thread_->OnThisThread()) {
    step();
    return;
  }
  if (thread_->Abandoned()) throw EWorkLeftBehind(AnsiString(db_texts::kLeftBehind));
  // Shared with the task: a step left behind finishes, if ever, after this frame is gone.
  const auto state = std::make_shared<StepState>();
  thread_->Post([state, step = std::move(step)] {
    try {
      step();
    } catch (...) {
      state->failure = std::current_exception();
    }
    state->done.store(true);
    waiting::Wake();
  });
  StepWork work(*this, *state);
  GraceWatch watch(work);
  waiting::WaitUntil([&] { return state->done.load() || watch.Left(); }, [&] { watch.Check(); });
  if (watch.Left()) throw EWorkLeftBehind(AnsiString(db_texts::kLeftBehind));
  // A connection dropped on this side is no use any more; the next step connects anew.
  if (watch.Aborted()) Close();
  if (state->failure) std::rethrow_exception(state->failure);
}

void TSQLConnection::RunBlocking(const std::function<void()>& step) {
  if (thread_->OnThisThread()) {
    step();
    return;
  }
  if (thread_->Abandoned()) return;
  // Shared with the task: a step left behind finishes, if ever, after this frame is gone.
  const auto state = std::make_shared<StepState>();
  thread_->Post([state, step] {
    step();
    const std::lock_guard lock(state->mutex);
    state->done.store(true);
    state->doneChanged.notify_all();
  });
  // The program is ending: a step that does not return (a server that stopped answering) gets the grace
  // periods as after a request to end, and is then left behind.
  StepWork work(*this, *state);
  GraceWatch watch(work, {}, [] { return true; });
  std::unique_lock lock(state->mutex);
  while (!state->done.load() && !watch.Left()) {
    state->doneChanged.wait_for(lock, std::chrono::milliseconds(16));
    lock.unlock();
    watch.Check();
    lock.lock();
  }
}

void TSQLConnection::CancelOperation(bool abort) {
  const std::lock_guard lock(cancelMutex_);
  if (session_) session_->Cancel(abort);
}

db::Session& TSQLConnection::Session() {
  Connect();
  return *session_;
}

void TSQLConnection::Register(TSQLQuery* query) { queries_.push_back(query); }

void TSQLConnection::Unregister(TSQLQuery* query) { std::erase(queries_, query); }
