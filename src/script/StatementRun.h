// The statements of a script run, executed one after another on the connection's database thread, so
// that the window's thread stays free to paint while they run. The run is one piece of work: its job
// owns the lines and what the query's work owns (db::QueryWork), so a run left behind touches nothing
// of the runner's; the window's thread only reads the progress.
#pragma once

#include "classlib/StringList.h"
#include "work/GraceWatch.h"
#include "work/Ticket.h"

class TSQLQuery;

class StatementRun : public WatchedWork {
 public:
  // Starts executing `lines` on `query`, each as the statement text (emptied, then set to the line),
  // in file order. Stops at the first failure, and before any further statement once termination has
  // been requested.
  StatementRun(TSQLQuery& query, TStringList lines);
  // Waits for the run to finish unless it was left behind.
  ~StatementRun() override;
  StatementRun(const StatementRun&) = delete;
  StatementRun& operator=(const StatementRun&) = delete;

  // Statements executed so far without failure.
  int Completed() const override { return ticket_.Completed(); }
  bool Finished() const override { return ticket_.Finished(); }
  // Opening the connection before the first statement, which cannot be interrupted.
  bool Uninterruptible() const override { return ticket_.Uninterruptible(); }
  // Interrupts the statement under way (TSQLConnection::CancelOperation); only while one is.
  void Cancel(bool abort) override { ticket_.Cancel(abort); }
  void LeaveBehind() override { ticket_.LeaveBehind(); }

  work::Ticket& Ticket() { return ticket_; }
  // Join waits until the run has finished, in a wait that delivers no events; Failed tells whether a
  // statement failed, and RethrowFailure raises its error.
  void Join();
  bool Failed() const { return ticket_.Failed(); }
  void RethrowFailure() const { ticket_.RethrowFailure(); }

 private:
  work::Ticket ticket_;
};
