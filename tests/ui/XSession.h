// A private X server for tests that need what the offscreen platform cannot show: a window manager's
// frame, a screen of another resolution, pixels as the server holds them. Xvfb picks a free display
// itself; the server, the window manager and every tool run against it are bounded in time and stopped
// with the object.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

namespace ui_test {

class XSession {
 public:
  struct Options {
    int xftDpi = 0;              // when set, the resolution desktops announce with the Xft.dpi resource
    bool windowManager = false;  // openbox from the start (StartWindowManager)
  };

  // The programs `options` needs that are not installed, space-separated; empty when all are.
  static QString MissingPrograms(const Options& options);

  explicit XSession(const Options& options);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts openbox and waits until it manages the screen, also later than the session itself (for a
  // program that is running before its window manager); Error() says when it did not.
  void StartWindowManager();

  // Empty once everything asked for runs; else what failed.
  const QString& Error() const { return error_; }
  // The environment for a Qt program on this display (the xcb platform, DISPLAY).
  QProcessEnvironment Environment() const;
  // Runs `program` against the display and returns its standard output; empty when it fails.
  QByteArray Run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) const;
  // The visible windows of the process `pid`, as xdotool names them. xdotool's search fails with BadWindow
  // when a window goes away while it walks the tree (a box closing); such a search is made again.
  QStringList VisibleWindows(qint64 pid) const;

  // Starts this test program in the child mode `mode` (UiTestSupport.h) on the display, with `extra`
  // added to its environment.
  std::unique_ptr<QProcess> StartChild(const char* mode, const QProcessEnvironment& extra = {}) const;
  // Waits for `child` to end, within the time every step here has, killing it if it does not; true when
  // it ended by itself with status 0. Its output goes to standard error when it did not.
  static bool Finish(QProcess& child);

  // The EWMH ping, a marker the program's own window thread answers: sent to `window` (its decimal X id)
  // after the inputs and closes the test has given, it comes back only once that thread has read and
  // handled every event the X server had for the program before it, in order (the server sends a client
  // its events in order, and Qt answers the ping as it comes in its queue). True once the answer is back;
  // false when it did not come within `timeoutMs`, a bound only (a stopped or busy thread never answers).
  bool PingAnswered(const QString& window, int timeoutMs = kWaitMs) const;

  static constexpr int kWaitMs = 20000;

 private:
  QString error_;
  QString display_;
  QProcess server_;
  QProcess windowManager_;
};

}  // namespace ui_test
