// The thread that makes every call into the Firebird client for one connection: connect, statements,
// queries, their close, disconnect. The client wants an attachment and its transactions and statements
// kept to one thread at a time; one owner thread keeps it so without locks, and leaves the caller's
// thread free to wait in a way that keeps the window alive and bounds the call when the program must end.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace db {

class DatabaseThread {
 public:
  DatabaseThread();
  // Ends the thread once it has done what it was handed, unless it was left behind.
  ~DatabaseThread();
  DatabaseThread(const DatabaseThread&) = delete;
  DatabaseThread& operator=(const DatabaseThread&) = delete;

  bool OnThisThread() const { return std::this_thread::get_id() == id_; }
  // Runs `task` on the thread, after everything handed to it before. `task` must not raise.
  void Post(std::function<void()> task);
  // Leaves the thread inside the call it is making, noted as abandoned work: nothing further is ever
  // handed to it, and whatever it uses must never be destroyed (the program ends without it).
  void Abandon();
  bool Abandoned() const { return abandoned_; }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
  };
  static void Serve(Queue& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
  std::thread::id id_;
  bool abandoned_ = false;
};

}  // namespace db
