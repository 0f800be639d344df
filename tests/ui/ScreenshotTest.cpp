// A picture of the main window as it starts, written as a PNG for anyone to look at: taken from a real
// X server (Xvfb, started and stopped by the test) when one is installed, else from the offscreen
// platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <iostream>

#include "UiTestSupport.h"
#include "WorkDir.h"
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

QString OutputPath() {
  const QString buildDir = qEnvironmentVariable("POPRAVKI_BUILD_DIR");
  return QDir(buildDir.isEmpty() ? QDir::tempPath() : buildDir).filePath("popravki-window.png");
}

enum class XvfbOutcome { Shot, NoServer, ChildFailed };

// Starts Xvfb on a free display of its choosing, runs this program's screenshot child on it, stops it.
XvfbOutcome ShootUnderXvfb(const QString& xvfb, const QString& out) {
  QProcess server;
  server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten", "tcp"});
  if (!server.waitForStarted(kWaitMs)) return XvfbOutcome::NoServer;
  QByteArray display;
  while (!display.contains('\n') && server.state() == QProcess::Running && server.waitForReadyRead(kWaitMs))
    display += server.readAllStandardOutput();
  XvfbOutcome outcome = XvfbOutcome::NoServer;
  if (display.contains('\n')) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(ui_test::kChildModeVariable, "screenshot");
    env.insert(kOutputVariable, out);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool finished = child.waitForFinished(kWaitMs);
    if (!finished) {
      child.kill();
      child.waitForFinished(kWaitMs);
    }
    outcome = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                  ? XvfbOutcome::Shot
                  : XvfbOutcome::ChildFailed;
    if (outcome == XvfbOutcome::ChildFailed) std::cerr << child.readAll().toStdString();
  }
  server.terminate();
  if (!server.waitForFinished(kWaitMs)) {
    server.kill();
    server.waitForFinished(kWaitMs);
  }
  return outcome;
}

TEST(ScreenshotTest, WritesPngOfTheWindowAsItStarts) {
  const QString out = OutputPath();
  QFile::remove(out);
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  XvfbOutcome outcome = XvfbOutcome::NoServer;
  if (!xvfb.isEmpty()) outcome = ShootUnderXvfb(xvfb, out);
  ASSERT_NE(outcome, XvfbOutcome::ChildFailed) << "the window could not be shown under Xvfb";
  if (outcome == XvfbOutcome::NoServer) {
    ASSERT_TRUE(Shoot(out, false));
  }
  std::cout << "screenshot of the main window (" << (outcome == XvfbOutcome::Shot ? "Xvfb" : "offscreen")
            << "): " << out.toStdString() << std::endl;

  const QImage image(out);
  ASSERT_FALSE(image.isNull());
  // No window manager draws a frame there, so the window's inside is its whole outer size.
  if (outcome == XvfbOutcome::Shot) {
    EXPECT_EQ(image.size(), QSize(437, 185));
  }
  // Drawn, not black or blank: the button face around the controls, the path field's white inside.
  const QRgb face = image.pixel(4, image.height() - 4);
  EXPECT_EQ(image.pixel(image.width() - 4, 4), face);
  EXPECT_NE(image.pixel(100, 42), face);
  EXPECT_NE(qGray(face), 0);
}

}  // namespace
