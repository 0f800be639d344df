#include "log/ActivityLog.h"

#include <QDate>
#include <QLocale>
#include <atomic>

#include "texts/SystemTexts.h"

namespace activity_log {

namespace {
const AnsiString& FileName() {
  static const AnsiString name(texts::kLogFileName);
  return name;
}

// The fixed date as a Julian day; 0 (a day long before any log) for none.
std::atomic<qint64> fixedDay{0};
}  // namespace

QDate Today() {
  const qint64 day = fixedDay.load();
  return day != 0 ? QDate::fromJulianDay(day) : QDate::currentDate();
}

void SetToday(QDate date) { fixedDay.store(date.isValid() ? date.toJulianDay() : 0); }

void Load(TStringList& log) { log.LoadFromFile(FileName()); }

AnsiString TodayText() {
  // QLocale::system() follows the user's regional settings (LC_TIME, LANG) read when the process started.
  const QLocale locale = QLocale::system();
  return win1251::FromDisplay(locale.toString(Today(), locale.dateFormat(QLocale::ShortFormat)));
}

void AppendDateLine(TStringList& log) { log.Add(TodayText()); }

void Save(const TStringList& log) { log.SaveToFile(FileName()); }

}  // namespace activity_log
