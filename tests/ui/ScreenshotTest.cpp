// Pictures of the main window as it starts, written as PNGs for anyone to look at (docs/ keeps copies):
// taken from a real X server (Xvfb, started and stopped by the test) when one is installed, else from the
// offscreen platform; the one at 192 dpi needs the X server.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <iostream>
#include <ostream>

#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "classlib/Dialogs.h"
#include "classlib/gui/Views.h"
#include "ui/mdMain.h"

namespace {

constexpr const char* kOutputVariable = "POPRAVKI_SCREENSHOT";
constexpr int kWaitMs = 30000;

// Shows the window in a fresh working folder and writes what the screen shows of it to `out`.
bool Shoot(const QString& out, bool fromScreen) {
  testing_support::WorkDir work;
  testing_support::WriteBytes("logscripts.txt", "");
  const BoxPresenter previous = SetBoxPresenter([](const BoxRequest&) {});
  bool written = false;
  {
    TForm1 form;
    form.show();
    form.activateWindow();
    if (QTest::qWaitForWindowExposed(&form, kWaitMs)) {
      (void)QTest::qWaitForWindowActive(&form, kWaitMs);  // without a window manager it may stay inactive
      views::PaintPending();
      const QRect frame = form.frameGeometry();
      const QPixmap shot =
          fromScreen ? form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                     : form.grab();
      written = shot.save(out, "PNG");
    }
  }
  SetBoxPresenter(previous);
  return written;
}

int ScreenshotChild() { return Shoot(qEnvironmentVariable(kOutputVariable), true) ? 0 : 1; }
const ui_test::ChildMode screenshotChild("screenshot", ScreenshotChild);

QString OutputPath(const char* name) {
  const QString buildDir = qEnvironmentVariable("POPRAVKI_BUILD_DIR");
  return QDir(buildDir.isEmpty() ? QDir::tempPath() : buildDir).filePath(name);
}

struct ShotRow {
  const char* name;
  const char* file;
  int xftDpi;  // 0: none announced, 96 dpi
  QSize size;  // on a real X server: 437 x 185 times the text height over 13
};

void PrintTo(const ShotRow& row, std::ostream* out) { *out << row.name; }

class ScreenshotTest : public testing::TestWithParam<ShotRow> {};

TEST_P(ScreenshotTest, WritesPngOfTheWindowAsItStarts) {
  const ShotRow& row = GetParam();
  const QString out = OutputPath(row.file);
  QFile::remove(out);
  const ui_test::XSession::Options options{.xftDpi = row.xftDpi};
  const bool xvfb = ui_test::XSession::MissingPrograms(options).isEmpty();
  if (xvfb) {
    ui_test::XSession x(options);
    ASSERT_TRUE(x.Error().isEmpty()) << x.Error().toStdString();
    QProcessEnvironment extra;
    extra.insert(kOutputVariable, out);
    const std::unique_ptr<QProcess> child = x.StartChild("screenshot", extra);
    ASSERT_TRUE(ui_test::XSession::Finish(*child)) << "the window could not be shown under Xvfb";
  } else if (row.xftDpi) {
    GTEST_SKIP() << "needs Xvfb and x11-xserver-utils for another resolution";
  } else {
    ASSERT_TRUE(Shoot(out, false));
  }
  std::cout << "screenshot of the main window (" << (xvfb ? "Xvfb" : "offscreen")
            << "): " << out.toStdString() << std::endl;

  const QImage image(out);
  ASSERT_FALSE(image.isNull());
  // No window manager draws a frame there, so the window's inside is its whole outer size.
  if (xvfb) {
    EXPECT_EQ(image.width(), row.size.width());
    EXPECT_EQ(image.height(), row.size.height());
  }
  // Drawn, not black or blank: the button face around the controls, the path field's white inside.
  const double scale = double(image.width()) / 437;
  const QRgb face = image.pixel(4, image.height() - 4);
  EXPECT_EQ(image.pixel(image.width() - 4, 4), face);
  EXPECT_NE(image.pixel(int(100 * scale), int(42 * scale)), face);
  EXPECT_NE(qGray(face), 0);
}

// At 192 dpi a text line of the outline face is 25 pixels high: 437 x 185 by 25 / 13, rounded in Qt's
// logical pixels (a ratio of 2).
INSTANTIATE_TEST_SUITE_P(Resolutions, ScreenshotTest,
                         testing::Values(ShotRow{"At96Dpi", "popravki-window.png", 0, {437, 185}},
                                         ShotRow{"At192Dpi", "popravki-window-192dpi.png", 192, {840, 356}}),
                         [](const testing::TestParamInfo<ShotRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
