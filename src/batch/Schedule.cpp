#include "batch/Schedule.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace batch {

namespace {

// What one job takes: its own thread and its connection's database thread; the client's socket, the
// embedded engine's files and the log's and state's opens. Bounded generously: a run short of them
// fails databases one by one.
constexpr rlim_t kThreadsPerJob = 3;
constexpr rlim_t kFilesPerJob = 8;
constexpr rlim_t kFilesKept = 32;  // standard streams, the log, the state, the client's own
// Each thread's stack comes out of the address space.
constexpr rlim_t kAddressSpacePerJob = 64ull << 20;

rlim_t Limit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return RLIM_INFINITY;
  return limit.rlim_cur;
}

}  // namespace

int JobsTheMachineHolds(int wanted, std::string& note) {
  rlim_t most = rlim_t(wanted);
  if (const rlim_t files = Limit(RLIMIT_NOFILE); files != RLIM_INFINITY)
    most = std::min(most, files > kFilesKept ? (files - kFilesKept) / kFilesPerJob : 1);
  if (const rlim_t threads = Limit(RLIMIT_NPROC); threads != RLIM_INFINITY)
    most = std::min(most, std::max<rlim_t>(threads / kThreadsPerJob, 1));
  if (const rlim_t space = Limit(RLIMIT_AS); space != RLIM_INFINITY)
    most = std::min(most, std::max<rlim_t>(space / 2 / kAddressSpacePerJob, 1));
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0)
    most = std::min(most, std::max<rlim_t>(rlim_t(pages) * rlim_t(size) / 2 / kAddressSpacePerJob, 1));
  most = std::max<rlim_t>(most, 1);
  if (most < rlim_t(wanted))
    note = "--jobs " + std::to_string(wanted) + " is more than this machine holds; " + std::to_string(most) +
           " jobs run";
  return int(most);
}

Scheduled RunJobs(const std::vector<std::size_t>& queue, const Jobs& jobs, std::vector<bool>& started) {
  Scheduled scheduled;
  std::mutex mutex;  // what follows, and each database's end
  std::size_t next = 0;
  int failures = 0;
  const auto worker = [&] {
    for (;;) {
      std::size_t index;
      {
        const std::lock_guard lock(mutex);
        if (next >= queue.size() || scheduled.failureBound || scheduled.threadFailed || scheduled.failure ||
            jobs.stop())
          return;
        index = queue[next++];
        started[index] = true;
      }
      Record record;
      try {
        record = jobs.run(index);
      } catch (const std::system_error&) {  // its connection's database thread could not be made
        const std::lock_guard lock(mutex);
        scheduled.threadFailed = true;
        started[index] = false;  // nothing of it ran: not started
        return;
      } catch (...) {  // anything else must not end the process from a thread
        const std::lock_guard lock(mutex);
        if (!scheduled.failure) scheduled.failure = std::current_exception();
        return;
      }
      const std::lock_guard lock(mutex);
      if (record.result == "failed" || record.result == "unreachable") {
        ++failures;
        if (jobs.maxFailures > 0 && failures >= jobs.maxFailures) scheduled.failureBound = true;
      }
      jobs.ended(index, record);
    }
  };
  std::vector<std::thread> workers;
  const std::size_t count = std::min<std::size_t>(std::size_t(std::max(jobs.count, 1)), queue.size());
  for (std::size_t i = 0; i < count; ++i) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      const std::lock_guard lock(mutex);
      scheduled.threadFailed = true;
      break;
    }
  }
  // Every job returns, even one whose work was left behind: the runner gives up on it.
  for (std::thread& thread : workers) thread.join();
  return scheduled;
}

}  // namespace batch
