#include "log/ActivityLog.h"

#include <QDate>
#include <QLocale>
#include <atomic>

#include "classlib/TextFile.h"
#include "texts/SystemTexts.h"

namespace activity_log {

const AnsiString& FileName() {
  static const AnsiString name(texts::kLogFileName);
  return name;
}

namespace {
// The fixed date as a Julian day; 0 (a day long before any log) for none.
std::atomic<qint64> fixedDay{0};

std::atomic<std::chrono::milliseconds::rep> lockWait{2000};
}  // namespace

QDate Today() {
  const qint64 day = fixedDay.load();
  return day != 0 ? QDate::fromJulianDay(day) : QDate::currentDate();
}

void SetToday(QDate date) { fixedDay.store(date.isValid() ? date.toJulianDay() : 0); }

std::chrono::milliseconds LockWait() { return std::chrono::milliseconds(lockWait.load()); }
void SetLockWait(std::chrono::milliseconds wait) { lockWait.store(wait.count()); }

void RequireFile() { RequireReadableFile(FileName()); }

AnsiString TodayText() {
  // QLocale::system() follows the user's regional settings (LC_TIME, LANG) read when the process started.
  const QLocale locale = QLocale::system();
  return win1251::FromDisplay(locale.toString(Today(), locale.dateFormat(QLocale::ShortFormat)));
}

void AppendDateLine(TJournal& log) { log.Add(TodayText()); }

}  // namespace activity_log
