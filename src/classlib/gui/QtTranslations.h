// Qt's own texts (the file dialog's title, labels and buttons, the standard buttons of the error display)
// in the language of the user's locale, as the desktop shows its own dialogs. The program's own texts
// are not translated: they are fixed bytes, shown as they are.
#pragma once

namespace qt_translations {

// Loads Qt's translation for the locale the process was started in (LC_ALL, LC_MESSAGES, LANG) from
// Qt's translations folder, and installs it in the application, which must exist. Without a
// translation for that locale (an English or C locale, or the translations not installed) Qt's texts
// stay English.
void Install();

}  // namespace qt_translations
