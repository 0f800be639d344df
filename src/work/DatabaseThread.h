// The thread that makes every call into the Firebird client for one connection: connect, statements,
// queries, their close, disconnect. The client wants an attachment and its transactions and statements
// kept to one thread at a time; one owner thread keeps it so without locks, and leaves the caller's
// thread free to wait in a way that keeps the window alive and bounds the work when the program must end.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "work/Ticket.h"

namespace work {

class DatabaseThread {
 public:
  DatabaseThread();
  // Ends the thread once it has done what it was handed. Work left behind on it is not waited for: the
  // thread finishes it and then ends by itself.
  ~DatabaseThread();
  DatabaseThread(const DatabaseThread&) = delete;
  DatabaseThread& operator=(const DatabaseThread&) = delete;

  // Runs `job` on the thread, after everything handed to it before; `cancel` (if given) reaches the
  // statement the job has under way from another thread. The ticket shares the piece of work with the
  // thread; the caller's wait is woken when it ends.
  Ticket Hand(Job job, std::function<void(bool abort)> cancel = {});

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<Piece>> pieces;
    bool busy = false;  // a piece is running
    bool stop = false;
  };
  static void Serve(Queue& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace work
