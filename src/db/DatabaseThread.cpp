/*
 * Runs posted tasks one at a time, in the order they arrive, on a single thread. Post appends to a
 * mutex-guarded queue and Serve takes from its front. The destructor sets stop and joins, unless
 * Abandon has detached the thread.
 */
#include "db/DatabaseThread.h"

#include "classlib/Termination.h"

namespace db {

DatabaseThread::DatabaseThread() : queue_(std::make_shared<Queue>()) {
  // The thread shares the queue, so that one left behind never reaches into a destroyed object.
  thread_ = std::thread([queue = queue_] { Serve(*queue); });
  // Kept separately because detaching clears the id held by thread_.
  id_ = thread_.get_id();
}

DatabaseThread::~DatabaseThread() {
  if (abandoned_) return;
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->stop = true;
  }
  queue_->ready.notify_all();
  thread_.join();
}

void DatabaseThread::Serve(Queue& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue.mutex);
      queue.ready.wait(lock, [&] { return queue.stop || !queue.tasks.empty(); });
      // Tasks still queued when stop is set are run first.
      if (queue.tasks.empty()) return;
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    // Run without the lock, so Post never waits for a running task.
    task();
  }
}

void DatabaseThread::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

void DatabaseThread::Abandon() {
  if (abandoned_) return;
  abandoned_ = true;
  NoteAbandonedWork();
  thread_.detach();
}

}  // namespace db
