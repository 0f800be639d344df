// The main window's font: "MS Sans Serif" at 8 points, a text line 13 pixels high at 96 dots per inch.
#pragma once

#include <QFont>

namespace window_font {

// Where Debian's fonts-wine puts its free "MS Sans Serif" (with Cyrillic), registered with Qt on first
// use when the system's font configuration does not know it.
inline constexpr const char* kWineFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

// The font; when "MS Sans Serif" is missing, a close sans-serif at the same size.
QFont MainWindowFont();

}  // namespace window_font
