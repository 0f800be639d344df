#include "ui/WindowFont.h"

#include <QFile>
#include <QFontDatabase>

namespace window_font {

namespace {

constexpr const char* kFamily = "MS Sans Serif";

void RegisterWineFont() {
  static const bool once = [] {
    if (!QFontDatabase::hasFamily(kFamily) && QFile::exists(kWineFontFile))
      QFontDatabase::addApplicationFont(kWineFontFile);
    return true;
  }();
  (void)once;
}

}  // namespace

QFont MainWindowFont() {
  RegisterWineFont();
  QFont font;
  // Later names stand in, in order, when the first is missing: same metrics family first, then any
  // plain sans-serif.
  font.setFamilies({kFamily, "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

}  // namespace window_font
