// What popravki-batch reports of each database: a plain line or a table on standard error, a JSON
// object a line on standard output.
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

// The record as one JSON object, without a line break; text fields in UTF-8.
std::string JsonLine(const Record& record);
// How far one running database has got, written by its job and read by the live view.
struct Progress {
  std::string database;
  int lines = 0;
  std::atomic<int> done{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class Reporter {
 public:
  // On a terminal, a live line per running database is redrawn at most 10 times a second.
  Reporter(bool json, bool terminal);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;
  // A database has started: the live view shows `progress` until it ends.
  void Started(Progress* progress);
  // A database has ended (or was never started): its plain line, its JSON object.
  void Ended(const Record& record, Progress* progress = nullptr);
  // After the last: on a terminal, the table of every database.
  void Finish(const std::vector<Record>& records);

 private:
  void Draw();   // under mutex_
  void Clear();  // under mutex_

  bool json_;
  bool terminal_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<Progress*> running_;
  int drawn_ = 0;  // live lines on the terminal now
  std::thread drawer_;
};

}  // namespace batch
