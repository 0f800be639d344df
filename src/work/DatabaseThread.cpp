/*
 * One thread runs pieces one at a time, in the order they were handed over and outside the queue's
 * mutex. Hand fills a piece, queues it and returns a ticket that shares it. The destructor only
 * sets `stop`; Serve still empties the queue before it returns.
 */
#include "work/DatabaseThread.h"

#include "work/Wait.h"

namespace work {

DatabaseThread::DatabaseThread() : queue_(std::make_shared<Queue>()) {
  // The thread shares the queue, so that it may outlive this object while it finishes work left behind.
  thread_ = std::thread([queue = queue_] { Serve(*queue); });
}

DatabaseThread::~DatabaseThread() {
  bool idle = false;
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->stop = true;
    // Read under the lock that sets `stop`: when idle, Serve has only to return, so the join is
    // short.
    idle = !queue_->busy && queue_->pieces.empty();
  }
  queue_->ready.notify_all();
  if (idle) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void DatabaseThread::Serve(Queue& queue) {
  for (;;) {
    std::shared_ptr<Piece> piece;
    {
      std::unique_lock lock(queue.mutex);
      queue.busy = false;
      queue.ready.wait(lock, [&] { return queue.stop || !queue.pieces.empty(); });
      if (queue.pieces.empty()) return;
      piece = std::move(queue.pieces.front());
      queue.pieces.pop_front();
      queue.busy = true;
    }
    piece->Run();
  }
}

Ticket DatabaseThread::Hand(Job job, std::function<void(bool abort)> cancel) {
  auto piece = std::make_shared<Piece>();
  piece->job = std::move(job);
  piece->cancel = std::move(cancel);
  // Set before the piece is queued, as Run may read it at once.
  piece->wake = WakeOfTheCurrentWait();
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->pieces.push_back(piece);
  }
  queue_->ready.notify_one();
  return Ticket(std::move(piece));
}

}  // namespace work
