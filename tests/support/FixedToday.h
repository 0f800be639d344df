// Fixes the date of the activity log's date line for the life of the object, so a test can expect the
// line's exact bytes; the machine's clock is back afterwards.
#pragma once

#include <QDate>

#include "log/ActivityLog.h"

namespace testing_support {

class FixedToday {
 public:
  explicit FixedToday(QDate date) { activity_log::SetToday(date); }
  ~FixedToday() { activity_log::SetToday(QDate()); }
  FixedToday(const FixedToday&) = delete;
  FixedToday& operator=(const FixedToday&) = delete;
};

}  // namespace testing_support

namespace testing_support {

// Sets how long the log's entries wait for another writer's lock, for the life of the object.
class LogLockWait {
 public:
  explicit LogLockWait(std::chrono::milliseconds wait) : saved_(activity_log::LockWait()) {
    activity_log::SetLockWait(wait);
  }
  ~LogLockWait() { activity_log::SetLockWait(saved_); }
  LogLockWait(const LogLockWait&) = delete;
  LogLockWait& operator=(const LogLockWait&) = delete;

 private:
  std::chrono::milliseconds saved_;
};

}  // namespace testing_support
