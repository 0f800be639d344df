// The statements of a script run, executed one after another on the connection's database thread, so
// that the window's thread stays free to paint while they run. The window's thread only reads the
// progress; the query and its connection are used by the database thread alone until the run has
// finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "classlib/StringList.h"
#include "db/GraceWatch.h"

class TSQLQuery;

class StatementRun : public WatchedWork {
 public:
  enum class Phase {
    Starting,    // between statements
    Connecting,  // opening the connection before the first statement: this cannot be interrupted
    Executing,   // a statement is with the database
    Finished,
  };

  // Starts executing `lines` on `query`, each as the statement text (emptied, then set to the line),
  // in file order. Stops at the first failure, and before any further statement once termination has
  // been requested. `finished` is called on the database thread when it is done.
  StatementRun(TSQLQuery& query, TStringList lines, std::function<void()> finished);
  // Waits for the run to finish unless it was abandoned.
  ~StatementRun() override;
  StatementRun(const StatementRun&) = delete;
  StatementRun& operator=(const StatementRun&) = delete;

  // Statements executed so far without failure.
  int Completed() const override { return state_->completed.load(); }
  Phase CurrentPhase() const { return state_->phase.load(); }
  bool Finished() const override { return CurrentPhase() == Phase::Finished; }
  bool Connecting() const override { return CurrentPhase() == Phase::Connecting; }

  // Join waits until the run has finished, after which the query and connection are the caller's
  // again; Failed tells whether a statement failed, and RethrowFailure raises its error.
  void Join();
  bool Failed() const { return state_->failure != nullptr; }
  void RethrowFailure() const;

  // Interrupts the statement under way (TSQLConnection::CancelOperation). Only while it is Executing.
  void Cancel(bool abort) override;
  // Leaves the database thread running and noted as abandoned work: it keeps its own lines, and the
  // query and connection must then never be destroyed (the program ends without it).
  void Abandon() override;

 private:
  struct State {
    TStringList lines;
    std::atomic<int> completed{0};
    std::atomic<Phase> phase{Phase::Starting};
    std::exception_ptr failure;  // written by the database thread before it finishes
    std::mutex mutex;
    std::condition_variable finishedChanged;
  };
  static void Execute(TSQLQuery& query, State& state);

  TSQLQuery& query_;
  std::shared_ptr<State> state_;
  bool abandoned_ = false;
};
