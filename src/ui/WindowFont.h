// The main window's font and the scale of its layout. The layout is drawn up for 96 dots per inch, where
// the font, "MS Sans Serif" at 8 points, makes a text line 13 pixels high. On a screen of another
// resolution the font is 8 points at that resolution, and every position and size is multiplied by the
// height of its text line over 13.
//
// How that maps onto Qt: Qt lays widgets out in logical pixels and multiplies them by the screen's
// device pixel ratio, which comes from QT_SCALE_FACTOR or from the resolution the desktop announces
// (Xft.dpi 192 gives a ratio of 2 and a logical 96 dpi; with Qt's scaling off, a logical 192 dpi and a
// ratio of 1). So the resolution is the logical dpi times the ratio, a point size is drawn at it without
// help, and the layout's own factor, in logical pixels, is the text height in device pixels over 13,
// divided by the ratio: 1 wherever the text grows exactly as the resolution does.
#pragma once

#include <QFont>
#include <QRect>

class QScreen;

namespace window_font {

// Where Debian's fonts-wine puts its free "MS Sans Serif" (with Cyrillic), registered with Qt on first
// use when the system's font configuration does not know it. The file holds bitmaps for 13, 16 and 20
// pixel lines only, no outlines: drawn at any other size Qt spreads the small glyphs apart.
inline constexpr const char* kWineFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
// So other resolutions take an outline face from the same package: Tahoma, the successor Windows itself
// draws its dialogs in, with near the same widths.
inline constexpr const char* kWineOutlineFontFile = "/usr/share/wine/fonts/tahoma.ttf";
inline constexpr const char* kWineOutlineBoldFontFile = "/usr/share/wine/fonts/tahomabd.ttf";

// The resolution windows on `screen` are drawn at, in dots per inch of the screen's own pixels.
double ScreenDpi(const QScreen* screen);

// The window's font for a screen of `dpi`; when its face is missing, a close sans-serif at the same size.
QFont MainWindowFont(double dpi = 96);

// The height of a text line in `font` drawn at `dpi`, in pixels of that resolution, measured as the
// 96-dpi layout was: the face's ascent plus descent as Windows reports them (for an outline face, the
// usWinAscent and usWinDescent of its OS/2 table, each rounded at the size; Qt's own line of a face that
// asks for its typographic metrics is shorter).
double TextHeight(const QFont& font, double dpi);

// The window's font and layout on one screen.
struct WindowLayout {
  QFont font;
  double dpi = 96;
  double scale = 1;  // logical pixels for one pixel of the 96-dpi layout

  // A place of the 96-dpi layout on this screen; each edge rounded on its own, so that places that
  // touch still touch.
  QRect Place(int left, int top, int width, int height) const;
  int Length(int pixels) const;
};
WindowLayout LayoutFor(const QScreen* screen);

}  // namespace window_font
