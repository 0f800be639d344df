// Bounds a piece of work on a database thread: the statement under way gets a first period to return,
// then it is cancelled, then its connection is dropped, and work that still does not return (or a
// connect or disconnect, which nothing interrupts) is left behind: its ticket is dropped. The periods
// begin when the program is asked to end (a signal, the session's end, a second close of the window);
// a destructor's wait has them begin at once. A single close of the window lets a run go on to its end.
//
// The watch decides only by what it is told and by its clock; it is called once a frame by whoever waits
// for the work, on that thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "work/GracePeriods.h"

// What the watch needs of the work it bounds: a piece of work on a database thread (a step of a
// connection or a query, a run of statements).
class WatchedWork {
 public:
  virtual ~WatchedWork() = default;
  // The work has ended by itself, whatever it ended with.
  virtual bool Finished() const = 0;
  // Statements that have returned so far: a new value means the statement under way returned in time.
  virtual int Completed() const = 0;
  // A connect or a disconnect is under way, which neither a cancel nor a drop reaches.
  virtual bool Uninterruptible() const = 0;
  // Asks the server to cancel the statement under way; with `abort`, drops its connection on our side.
  virtual void Cancel(bool abort) = 0;
  // Drops the ticket: the database thread finishes the work with what it owns, and nobody waits for it.
  virtual void LeaveBehind() = 0;
};

class GraceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `requested` tells whether the periods have begun (TerminationRequested unless given);
  // `now` is the clock (the steady clock unless given); once `atOnce` (if given) turns true, the
  // statement's period counts as over: it is cancelled at the next check.
  explicit GraceWatch(WatchedWork& work, grace::Periods periods = {}, std::function<bool()> requested = {},
                      std::function<Clock::time_point()> now = {}, std::function<bool()> atOnce = {});

  // Called once a frame while waiting for the work.
  void Check();

  // The work was ended by this watch: its statement was cancelled, or it was left behind.
  bool Interrupted() const { return stage_ != Stage::Waiting; }
  // Its connection was dropped on our side.
  bool Aborted() const { return aborted_; }
  // It was left behind.
  bool LeftBehind() const { return stage_ == Stage::LeftBehind; }

 private:
  enum class Stage { Waiting, Cancelled, Aborted, LeftBehind };

  void Start(Clock::time_point now);
  void Next(Stage stage, Clock::time_point now);
  void LeaveBehind();

  WatchedWork& work_;
  grace::Periods periods_;
  std::function<bool()> requested_;
  std::function<Clock::time_point()> now_;
  std::function<bool()> atOnce_;
  std::optional<Clock::time_point> since_;
  int statement_ = 0;  // statements completed when the current wait began
  Stage stage_ = Stage::Waiting;
  bool aborted_ = false;
};
