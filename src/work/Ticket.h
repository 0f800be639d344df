// A piece of work handed to a database thread, and the ticket its caller holds for it. The piece owns
// the work's job, and with it everything the job captured: the connection's attachment and the query's
// statement (with their client interfaces, buffers and cursor), the lines of a run, the progress
// counters, and the wake of the caller's wait. The thread and the ticket share the piece, so nothing the
// work touches can be freed while either holds it. Leaving the work behind is dropping the ticket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "work/GraceWatch.h"

namespace work {

// How far the work has got, written by the database thread and read by the watch.
struct Progress {
  enum class Stage {
    Between,          // between the statements of a run: nothing to cancel
    Uninterruptible,  // a connect or a disconnect, which neither a cancel nor a drop reaches
    Executing,        // a statement or a query's close is with the database
  };
  std::atomic<int> completed{0};  // statements returned without failure
  std::atomic<Stage> stage{Stage::Executing};
};

// The progress stage for the time of a connect or a disconnect.
class UninterruptibleScope {
 public:
  explicit UninterruptibleScope(Progress& progress)
      : progress_(progress), before_(progress.stage.exchange(Progress::Stage::Uninterruptible)) {}
  ~UninterruptibleScope() { progress_.stage.store(before_); }
  UninterruptibleScope(const UninterruptibleScope&) = delete;
  UninterruptibleScope& operator=(const UninterruptibleScope&) = delete;

 private:
  Progress& progress_;
  Progress::Stage before_;
};

using Job = std::function<void(Progress&)>;

struct Piece {
  Job job;                                 // released on the thread once it has run
  std::function<void(bool abort)> cancel;  // reaches the statement under way from another thread
  std::function<void()> wake;              // the caller's wait, as it was when the work was handed over
  Progress progress;
  std::exception_ptr failure;  // written by the thread before `done`
  std::atomic<bool> done{false};
  std::mutex mutex;  // `leftBehind`, and the wait on `doneChanged`
  std::condition_variable doneChanged;
  bool leftBehind = false;

  // On the database thread: runs the job, lets go of what it captured, and wakes the caller.
  void Run();
};

class Ticket : public WatchedWork {
 public:
  Ticket() = default;
  explicit Ticket(std::shared_ptr<Piece> piece) : piece_(std::move(piece)) {}
  // Dropping the ticket of work that has not finished leaves it behind.
  ~Ticket() override { LeaveBehind(); }
  Ticket(Ticket&& other) noexcept : piece_(std::move(other.piece_)), completed_(other.completed_) {}
  Ticket& operator=(Ticket&& other) noexcept {
    if (this != &other) {
      LeaveBehind();
      piece_ = std::move(other.piece_);
      completed_ = other.completed_;
    }
    return *this;
  }

  // The work has ended (false once it was left behind).
  bool Finished() const override { return piece_ && piece_->done.load(); }
  int Completed() const override { return piece_ ? piece_->progress.completed.load() : completed_; }
  bool Uninterruptible() const override;
  void Cancel(bool abort) override;
  void LeaveBehind() override;

  // Once Finished: whether the job raised, and what.
  bool Failed() const { return piece_ && piece_->failure != nullptr; }
  void RethrowFailure() const;

  const std::shared_ptr<Piece>& piece() const { return piece_; }

 private:
  std::shared_ptr<Piece> piece_;
  int completed_ = 0;  // as far as the work had got when it was left behind
};

}  // namespace work
