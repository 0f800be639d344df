// Bounds the work under way once the program has been asked to end (a signal, the session's end, a
// second close of the window): the statement under way gets a first period to return, then it is
// cancelled, then its connection is dropped, and work that still does not return (or a connect, which
// nothing interrupts) is left behind. A single close of the window lets a run go on to its end.
//
// The watch decides only by what it is told and by its clock; it is called once a frame by whoever waits
// for the work, on that thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "db/GracePeriods.h"

// What the watch needs of the work it bounds: a step of the database thread (a connect, a query, a run
// of statements).
class WatchedWork {
 public:
  virtual ~WatchedWork() = default;
  // The work has ended by itself, whatever it ended with.
  virtual bool Finished() const = 0;
  // Statements that have returned so far: a new value means the statement under way returned in time.
  virtual int Completed() const = 0;
  // A connection is being opened, which neither a cancel nor a drop reaches.
  virtual bool Connecting() const = 0;
  // Asks the server to cancel the statement under way; with `abort`, drops its connection on our side.
  virtual void Cancel(bool abort) = 0;
  // Leaves the work running on its own; the program ends without it.
  virtual void Abandon() = 0;
};

class GraceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `requested` tells whether the program has been asked to end (TerminationRequested unless given);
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
  bool Left() const { return stage_ == Stage::Left; }

 private:
  enum class Stage { Waiting, Cancelled, Aborted, Left };

  void Start(Clock::time_point now);
  void Next(Stage stage, Clock::time_point now);
  void Leave();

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
