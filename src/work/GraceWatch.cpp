#include "work/GraceWatch.h"

#include <utility>

#include "classlib/Termination.h"

GraceWatch::GraceWatch(WatchedWork& work, grace::Periods periods, std::function<bool()> requested,
                       std::function<Clock::time_point()> now, std::function<bool()> atOnce)
    : work_(work),
      periods_(periods),
      requested_(requested ? std::move(requested) : [] { return TerminationRequested(); }),
      now_(now ? std::move(now) : [] { return Clock::now(); }),
      atOnce_(std::move(atOnce)) {}

void GraceWatch::Check() {
  if (work_.Finished()) return;  // whatever it ended with, it ended by itself
  if (stage_ == Stage::LeftBehind) return;
  const Clock::time_point now = now_();
  if (!since_ && requested_()) Start(now);
  if (!since_) return;
  if (work_.Completed() != statement_) {
    // The statement returned in time. The run stops by itself now, but a statement begun just before
    // the request was seen gets a grace period of its own.
    stage_ = Stage::Waiting;
    Start(now);
    return;
  }
  switch (stage_) {
    case Stage::Waiting:
      if (now - *since_ < periods_.statement && !(atOnce_ && atOnce_())) return;
      if (work_.Uninterruptible()) {
        LeaveBehind();
        return;
      }
      work_.Cancel(/*abort=*/false);
      Next(Stage::Cancelled, now);
      return;
    case Stage::Cancelled:
      if (now - *since_ < periods_.cancel) return;
      work_.Cancel(/*abort=*/true);
      aborted_ = true;
      Next(Stage::Aborted, now);
      return;
    case Stage::Aborted:
      if (now - *since_ >= periods_.abort) LeaveBehind();
      return;
    case Stage::LeftBehind:
      return;
  }
}

void GraceWatch::Start(Clock::time_point now) {
  since_ = now;
  statement_ = work_.Completed();
}

void GraceWatch::Next(Stage stage, Clock::time_point now) {
  stage_ = stage;
  since_ = now;
}

void GraceWatch::LeaveBehind() {
  stage_ = Stage::LeftBehind;
  work_.LeaveBehind();
}
