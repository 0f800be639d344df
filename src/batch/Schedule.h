// The jobs: which database starts when, on how many threads.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "batch/Report.h"

namespace batch {

// What the machine holds: `wanted` jobs, or fewer when each job's threads and descriptors would run
// past the process's limits. `note` then says so.
int JobsTheMachineHolds(int wanted, std::string& note);

struct Scheduled {
  bool failureBound = false;   // --max-failures was reached
  bool threadFailed = false;   // a job's thread could not be made
  std::exception_ptr failure;  // what else ended a job; no further database started after it
};

struct Jobs {
  int count = 1;
  int maxFailures = 0;                              // 0: no bound
  std::function<bool()> stop;                       // no further database starts once true
  std::function<Record(std::size_t)> run;           // runs one database
  std::function<void(std::size_t, Record&)> ended;  // its outcome, once recorded; under the jobs' lock
};

// Runs the databases of `queue` in its order on up to `jobs.count` threads; `started[i]` is set for each
// that was taken. Once a thread cannot be made no further database starts; those under way end.
Scheduled RunJobs(const std::vector<std::size_t>& queue, const Jobs& jobs, std::vector<bool>& started);

}  // namespace batch
