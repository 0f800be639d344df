#include "log/ActivityLog.h"

#include <QDate>
#include <QLocale>

#include "texts/SystemTexts.h"

namespace activity_log {

namespace {
const AnsiString& FileName() {
  static const AnsiString name(texts::kLogFileName);
  return name;
}
}  // namespace

void Load(TStringList& log) { log.LoadFromFile(FileName()); }

AnsiString TodayText() {
  // QLocale::system() follows the user's regional settings (LC_TIME, LANG) read when the process started.
  const QLocale locale = QLocale::system();
  return win1251::FromDisplay(locale.toString(QDate::currentDate(), locale.dateFormat(QLocale::ShortFormat)));
}

void AppendDateLine(TStringList& log) { log.Add(TodayText()); }

void Save(const TStringList& log) { log.SaveToFile(FileName()); }

}  // namespace activity_log
