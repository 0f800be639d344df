// What popravki-batch reports of each database: a plain line or a JSON object a line on standard output,
// on a terminal the live lines and a table after the last.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/Ledger.h"
#include "classlib/Win1251.h"

namespace batch {

struct Record {
  std::string database;  // as given
  std::string result;    // applied, already, would-run, failed, unreachable, interrupted, ...
  int statements = 0;    // run and committed
  int lines = 0;         // in the script
  int line = 0;          // the failing line, from 1; 0 for none
  int from = 0;          // the first line run (or, with --check, that would run), from 1; 0 for none
  AnsiString statement;  // Windows-1251
  AnsiString reason;     // the engine's message, as the database layer gives it
  double seconds = 0;
  std::vector<ledger::HistoryEntry> history;  // with --history: what the database's ledger holds
};

// The result of a database whose ledger --history has read: its entries are its report.
inline constexpr const char* kHistoryRead = "history";

// The record as one JSON object, without a line break; text fields in UTF-8.
std::string JsonLine(const Record& record);

// How far one running database has got, written by its job and read by the live view.
struct Progress {
  std::string database;
  int lines = 0;
  std::atomic<int> done{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// The one writer of standard output and standard error while the databases run. Results go to standard
// output; reports (standard_error::Report, from any layer) to standard error. Where standard error is a
// terminal (and TERM is not "dumb") it also owns the live lines there: cleared before any other line
// and drawn again after it, each cut to the terminal's width so that clearing them clears them all.
// A write that finds its reader gone (EPIPE) asks the run to end, as SIGPIPE would have; any other failure
// of a result's write (a full disk) is kept for Run to report when the run is over.
class Reporter {
 public:
  explicit Reporter(bool json);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;
  // A database has started: the live view shows `progress` until it ends.
  void Started(Progress* progress);
  // A database has ended (or was never started): its plain line or its JSON object.
  void Ended(const Record& record, Progress* progress = nullptr);
  // After the last: on a terminal, the table of every database.
  void Finish(const std::vector<Record>& records);
  // Why a result could not be written, other than a reader gone: empty when every write was made.
  std::string OutputError() const;

 private:
  struct Stream {
    int fd;
    bool broken = false;  // failed once: written no more
  };
  void Write(Stream& stream, std::string_view text);  // under mutex_
  void Diagnostic(std::string_view line);
  static void Sink(std::string_view line);
  void Draw();   // under mutex_
  void Clear();  // under mutex_

  bool json_;
  bool view_;   // live lines and the table on standard error
  bool plain_;  // plain lines on standard output (not where the table stands for them)
  mutable std::mutex mutex_;
  Stream out_{1};
  Stream err_{2};
  std::string outputError_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<Progress*> running_;
  int drawn_ = 0;  // live lines on the terminal now
  std::thread drawer_;
};

}  // namespace batch
