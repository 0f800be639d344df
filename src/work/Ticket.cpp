/*
 * Run ends a piece on the database thread while the ticket acts on it from the caller's. They meet
 * in the piece's mutex, atomics and condition variable.
 */
#include "work/Ticket.h"

#include "work/LeftBehind.h"

namespace work {

void Piece::Run() {
  try {
    job(progress);
  } catch (...) {
    // Stored before `done` is set, so whoever sees `done` can read it.
    failure = std::current_exception();
  }
  // What the job captured ends here, on this thread, unless its caller still holds it too.
  job = nullptr;
  std::function<void()> wakeCaller;
  {
    // One lock covers `done` and `leftBehind`: either LeaveBehind counts the piece first and Run
    // uncounts it, or it finds `done` set and neither touches the count.
    const std::lock_guard lock(mutex);
    done.store(true);
    if (leftBehind) NoteLeftBehindEnded();
    wakeCaller = wake;
  }
  doneChanged.notify_all();
  if (wakeCaller) wakeCaller();
}

bool Ticket::Uninterruptible() const {
  return piece_ && piece_->progress.stage.load() == Progress::Stage::Uninterruptible;
}

void Ticket::Cancel(bool abort) {
  if (!piece_ || !piece_->cancel) return;
  if (piece_->progress.stage.load() != Progress::Stage::Executing) return;
  piece_->cancel(abort);
}

void Ticket::LeaveBehind() {
  if (!piece_) return;
  {
    const std::lock_guard lock(piece_->mutex);
    if (!piece_->done.load()) {
      piece_->leftBehind = true;
      NoteLeftBehind();
    }
  }
  // Copied before the reset, so Completed keeps its last value.
  completed_ = piece_->progress.completed.load();
  piece_.reset();
}

void Ticket::RethrowFailure() const {
  if (piece_ && piece_->failure) std::rethrow_exception(piece_->failure);
}

}  // namespace work
