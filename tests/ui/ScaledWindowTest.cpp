// The main window on screens of 144 and 192 dots per inch (a private Xvfb announcing Xft.dpi, or Qt told
// to scale by 2): text drawn at the scaled size, not as 96-dpi glyphs spread apart, and every place
// scaled by the text height over 13; the bold button in Tahoma's own bold face. The window reports where its
// controls are; the pixels are read from the server.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRawFont>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <ostream>

#include "BoxRecorder.h"
#include "ChildWindow.h"
#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "classlib/gui/Views.h"
#include "ui/WindowFont.h"
#include "ui/mdMain.h"

namespace {

using ui_test::XSession;

constexpr const char* kReportVariable = "POPRAVKI_SCALED_REPORT";
constexpr const char* kControls[] = {"pathLabel", "path",    "ProgressBar", "Button1", "BitBtn1",
                                     "Button2",   "BitBtn2", "lblCount",    "Label1"};

QJsonArray Rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Shows the window and writes, beside the report, the window's pixels from the server; the report holds
// the screen's scale, the face and each control's place in the window, in Qt's logical pixels.
int ScaledWindowChild() {
  const QString report = qEnvironmentVariable(kReportVariable);
  ui_test::ChildWindow child;
  if (!child.Show()) return 1;
  TForm1& form = child.form;
  views::PaintPending();
  QTest::qWait(200);
  QJsonObject places;
  for (const char* name : kControls) {
    const auto* view = form.ClientArea()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!view) return 1;
    places[name] = Rect(QRect(view->mapTo(&form, QPoint(0, 0)), view->size()));
  }
  QScreen* screen = form.screen();
  // The face the bold button's text is drawn from: a face of its own, or the regular one thickened.
  const QFont bold = form.ClientArea()->findChild<QWidget*>("BitBtn2", Qt::FindDirectChildrenOnly)->font();
  const QRawFont boldFace = QRawFont::fromFont(bold);
  const QJsonObject out{{"devicePixelRatio", screen->devicePixelRatio()},
                        {"logicalDpi", screen->logicalDotsPerInchY()},
                        {"family", QFontInfo(form.font()).family()},
                        {"boldFace", boldFace.familyName() + " " + boldFace.styleName()},
                        {"places", places}};
  if (!screen->grabWindow(form.winId()).save(report + ".png", "PNG")) return 1;
  QFile file(report);
  return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(out).toJson()) > 0 ? 0 : 1;
}
const ui_test::ChildMode scaledWindowChild("scaled-window", ScaledWindowChild);

struct ScreenRow {
  const char* name;
  int xftDpi;           // announced by the desktop; 0: none
  const char* scaling;  // QT_SCALE_FACTOR; empty: none
  double dpi;           // the resolution the window is drawn at
  int textHeight;       // a line of the outline face at 8 points there, in device pixels
};

void PrintTo(const ScreenRow& row, std::ostream* out) { *out << row.name; }

// The 96-dpi layout, in the window's inside.
const std::map<QString, QRect> kLayout = {
    {"pathLabel", {16, 16, 55, 13}},  {"path", {16, 32, 297, 21}},     {"ProgressBar", {112, 81, 305, 18}},
    {"Button1", {248, 112, 171, 25}}, {"BitBtn1", {328, 30, 97, 25}},  {"Button2", {64, 112, 169, 25}},
    {"BitBtn2", {344, 112, 75, 25}},  {"lblCount", {114, 64, 38, 13}}, {"Label1", {16, 84, 84, 13}}};

// A 96-dpi glyph of "MS Sans Serif" (its 13-pixel strike) is this many rows high for a capital letter.
constexpr int kCapitalRowsAt96 = 9;
// Tahoma's capital height, 1489 of its 2048 units per em.
constexpr double kOutlineCapHeightPerEm = 1489.0 / 2048;

// The rows and columns the first inked glyph takes in `area` of `shot`: from the first column with ink
// to the first after it without.
QRect FirstGlyphInk(const QImage& shot, const QRect& area) {
  auto inked = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 128; };
  int left = -1, right = -1, top = area.bottom() + 1, bottom = -1;
  for (int x = area.left(); x <= area.right() && (left < 0 || right < 0); ++x) {
    bool any = false;
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (inked(x, y)) {
        any = true;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    if (any && left < 0) left = x;
    if (!any && left >= 0) right = x - 1;
  }
  if (left < 0 || right < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

class ScaledWindowTest : public testing::TestWithParam<ScreenRow> {};

TEST_P(ScaledWindowTest, DrawsTextAtTheScaledSizeAndScalesThePlacesByTheTextHeight) {
  const ScreenRow& row = GetParam();
  const XSession::Options options{.xftDpi = row.xftDpi};
  if (const QString missing = XSession::MissingPrograms(options); !missing.isEmpty())
    GTEST_SKIP() << "needs Xvfb and x11-xserver-utils; not installed: " << missing.toStdString();
  ASSERT_TRUE(QFile::exists(window_font::kWineOutlineFontFile)) << "fonts-wine";
  XSession x(options);
  ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcessEnvironment extra;
  extra.insert(kReportVariable, out.filePath("report.json"));
  if (*row.scaling) extra.insert("QT_SCALE_FACTOR", row.scaling);
  const std::unique_ptr<QProcess> child = x.StartChild("scaled-window", extra);
  ASSERT_TRUE(XSession::Finish(*child)) << "the window could not be shown";

  QFile file(out.filePath("report.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
  const double ratio = report["devicePixelRatio"].toDouble();
  EXPECT_DOUBLE_EQ(report["logicalDpi"].toDouble() * ratio, row.dpi);
  ASSERT_EQ(report["family"].toString(), "Tahoma") << "the outline face of fonts-wine";
  EXPECT_EQ(report["boldFace"].toString(), "Tahoma Bold") << "the bold face of fonts-wine, not one made up";

  // Every edge of every control where the 96-dpi layout times the text height over 13 puts it, within a
  // pixel; the labels may run wider, to hold their text.
  const double scale = row.textHeight / 13.0;
  const QJsonObject places = report["places"].toObject();
  for (const auto& [name, at96] : kLayout) {
    const QJsonArray logical = places[name].toArray();
    ASSERT_EQ(logical.size(), 4) << name.toStdString();
    const double left = logical[0].toDouble() * ratio, top = logical[1].toDouble() * ratio;
    const double right = left + logical[2].toDouble() * ratio, bottom = top + logical[3].toDouble() * ratio;
    EXPECT_NEAR(left, at96.left() * scale, 1) << name.toStdString();
    EXPECT_NEAR(top, at96.top() * scale, 1) << name.toStdString();
    EXPECT_NEAR(bottom, (at96.top() + at96.height()) * scale, 1) << name.toStdString();
    if (name == "pathLabel" || name == "Label1")
      EXPECT_GE(right, (at96.left() + at96.width()) * scale - 1) << name.toStdString();
    else
      EXPECT_NEAR(right, (at96.left() + at96.width()) * scale, 1) << name.toStdString();
  }

  const QImage shot(out.filePath("report.json.png"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_NEAR(shot.width(), 437 * scale, 1);
  EXPECT_NEAR(shot.height(), 185 * scale, 1);
  // The "П" of "Путь к БД:" stands as high as a capital of the face at 8 points on this screen, not as
  // the 96-dpi glyph does.
  const QJsonArray label = places["pathLabel"].toArray();
  const QRect labelOnShot(qRound(label[0].toDouble() * ratio), qRound(label[1].toDouble() * ratio),
                          qRound(label[2].toDouble() * ratio), qRound(label[3].toDouble() * ratio));
  const QRect glyph = FirstGlyphInk(shot, labelOnShot & shot.rect());
  ASSERT_FALSE(glyph.isEmpty()) << "no text in the path field's label";
  const double em = 8 * row.dpi / 72;
  EXPECT_NEAR(glyph.height(), kOutlineCapHeightPerEm * em, 1.5);
  EXPECT_GT(glyph.height(), kCapitalRowsAt96 * row.dpi / 96 * 0.75);
  // Its strokes join up: a glyph drawn small and spread would leave the letter narrower than half its height.
  EXPECT_GT(glyph.width(), glyph.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaledWindowTest,
                         testing::Values(ScreenRow{"Xft144", 144, "", 144, 19},
                                         ScreenRow{"Xft192", 192, "", 192, 25},
                                         ScreenRow{"ScaleFactor2", 0, "2", 192, 25}),
                         [](const testing::TestParamInfo<ScreenRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
