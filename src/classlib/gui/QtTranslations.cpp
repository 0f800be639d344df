#include "classlib/gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qt_translations {

void Install() {
  // Owned by the application, so it is installed for the application's life.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // "qtbase" holds every text of Qt's widgets and dialogs (Debian's qt6-translations-l10n).
  if (translator->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace qt_translations
