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
