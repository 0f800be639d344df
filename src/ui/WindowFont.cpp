#include "ui/WindowFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QScreen>
#include <cmath>
#include <utility>
#include <vector>

namespace window_font {

namespace {

constexpr const char* kFamily = "MS Sans Serif";
constexpr const char* kOutlineFamily = "Tahoma";
constexpr double kLayoutDpi = 96;
constexpr double kLayoutTextHeight = 13;
constexpr int kPointSize = 8;

// Each family's files are registered together, once the system's font configuration is found not to
// know the family: asked after the regular face's file was added, the question would skip the bold one,
// and Qt would then thicken the regular outlines itself.
void RegisterWineFonts() {
  static const bool once = [] {
    const std::pair<const char*, std::vector<const char*>> families[] = {
        {kFamily, {kWineFontFile}}, {kOutlineFamily, {kWineOutlineFontFile, kWineOutlineBoldFontFile}}};
    for (const auto& [family, files] : families) {
      if (QFontDatabase::hasFamily(family)) continue;
      for (const char* file : files)
        if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
    }
    return true;
  }();
  (void)once;
}

bool AtLayoutDpi(double dpi) { return std::abs(dpi - kLayoutDpi) < 0.5; }

int BigEndian16(const QByteArray& table, int at) {
  return (std::uint8_t(table[at]) << 8) | std::uint8_t(table[at + 1]);
}

}  // namespace

double ScreenDpi(const QScreen* screen) {
  if (!screen) return kLayoutDpi;
  return screen->logicalDotsPerInchY() * screen->devicePixelRatio();
}

QFont MainWindowFont(double dpi) {
  RegisterWineFonts();
  QFont font;
  // Later names stand in, in order, when the first is missing: same metrics family first, then any
  // plain sans-serif.
  if (AtLayoutDpi(dpi)) {
    font.setFamilies({kFamily, "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"});
  } else {
    font.setFamilies({kOutlineFamily, "DejaVu Sans"});
    font.setStyleStrategy(QFont::PreferOutline);
  }
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(kPointSize);
  return font;
}

double TextHeight(const QFont& font, double dpi) {
  QImage device(1, 1, QImage::Format_RGB32);
  device.setDotsPerMeterX(qRound(dpi / 0.0254));
  device.setDotsPerMeterY(qRound(dpi / 0.0254));
  const double qtHeight = QFontMetricsF(font, &device).height();
  const QFontInfo face(font);
  // A bitmap strike's line is the strike's own.
  if (!QFontDatabase::isSmoothlyScalable(face.family(), face.styleName())) return qtHeight;
  const QRawFont raw = QRawFont::fromFont(font);
  const QByteArray os2 = raw.fontTable("OS/2");
  if (os2.size() < 78 || raw.unitsPerEm() <= 0) return qtHeight;
  const double pixelsPerUnit = font.pointSizeF() * dpi / 72 / raw.unitsPerEm();
  return std::round(BigEndian16(os2, 74) * pixelsPerUnit) + std::round(BigEndian16(os2, 76) * pixelsPerUnit);
}

QRect WindowLayout::Place(int left, int top, int width, int height) const {
  return QRect(QPoint(Length(left), Length(top)), QPoint(Length(left + width) - 1, Length(top + height) - 1));
}

int WindowLayout::Length(int pixels) const { return int(std::lround(pixels * scale)); }

WindowLayout LayoutFor(const QScreen* screen) {
  WindowLayout layout;
  layout.dpi = ScreenDpi(screen);
  layout.font = MainWindowFont(layout.dpi);
  // At 96 dpi the layout is the one drawn up, whatever face stands in.
  if (!AtLayoutDpi(layout.dpi))
    layout.scale = TextHeight(layout.font, layout.dpi) / kLayoutTextHeight / screen->devicePixelRatio();
  return layout;
}

}  // namespace window_font
