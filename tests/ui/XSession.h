// A private X server for tests that need what the offscreen platform cannot show: a window manager's
// frame, a screen of another resolution, pixels as the server holds them. Xvfb picks a free display
// itself; the server, the window manager and every tool run against it are bounded in time and stopped
// with the object.
#pragma once

#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace ui_test {

class XSession {
 public:
  struct Options {
    int xftDpi = 0;              // when set, the resolution desktops announce with the Xft.dpi resource
    bool windowManager = false;  // openbox from the start (StartWindowManager), and the tools that drive it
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

  // True once the window manager has handled every request that went to it before the call: a window of
  // the test's own, never mapped, is asked to change its width, which the window manager passes on from
  // its event loop, in order, after all that came before, and the server reports the new width as an
  // event. openbox 3.6 can keep events it read outside that loop (during its start, in a timer) unhandled
  // until its next event comes: each ask, sent again every 100 ms until one is done, is such an event.
  // False when none was done within kWaitMs; true at once with no window manager.
  bool WindowManagerCaughtUp() const;

  // Empty once everything asked for runs; else what failed.
  const QString& Error() const { return error_; }
  // The environment for a Qt program on this display (the xcb platform, DISPLAY).
  QProcessEnvironment Environment() const;
  // Runs `program` against the display and returns its standard output; empty when it fails.
  QByteArray Run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) const;
  // A window as the X server shows it.
  struct Shown {
    QString id;         // decimal, as the X tools take it
    qint64 pid = 0;     // _NET_WM_PID; 0: none set
    QStringList types;  // _NET_WM_WINDOW_TYPE in order, without its prefix: a box's is DIALOG, NORMAL
    QString title;      // _NET_WM_NAME, else WM_NAME
  };
  // The viewable windows that name their process or have a title, in the order of the tree, each parent's
  // children from the bottom of its stack; a window that goes away while the tree is walked is left out.
  std::vector<Shown> ShownWindows() const;
  // The ids of the viewable windows of the process `pid`.
  QStringList VisibleWindows(qint64 pid) const;
  // The main window of the process `pid`: the one whose type is NORMAL alone, or, when `title` is given,
  // the one with that title; empty while there is none.
  QString MainWindow(qint64 pid, const QString& title = {}) const;
  // What ShownWindows finds, a window a line, for a failure's message.
  QString Described() const;

  // Where `window` is on the screen, and the frame the window manager announced for it
  // (_NET_FRAME_EXTENTS).
  struct Placement {
    QRect client;         // the window itself
    QMargins frame;       // left, top, right, bottom
    bool framed = false;  // a frame was announced, and not an empty one
    QString said;         // what the server said, for a failure's message
    QRect Outer() const { return client.marginsAdded(frame); }
    bool operator==(const Placement& other) const {
      return client == other.client && frame == other.frame && framed == other.framed;
    }
  };
  Placement Place(const QString& window) const;

  // A panel along the bottom edge of the screen, as a desktop has one: a dock window of the test's own
  // connection, `height` pixels high, that reserves them (_NET_WM_STRUT_PARTIAL), all of it set before it
  // is mapped, so the window manager takes the strut as it manages it. It stays as long as the session.
  // Its decimal id; empty when the server refused it.
  QString ShowBottomPanel(int height);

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
  // The window manager's close of `window` (wmctrl), once the program has it: openbox passes a close on
  // as WM_DELETE_WINDOW and pings the client right after it, so the answer to that ping means the close
  // is past the program's queue, however late openbox ran. A ping sent by the test after wmctrl ends may
  // overtake the close, which goes by way of openbox. False when no answer came within `timeoutMs`.
  bool CloseTaken(const QString& window, int timeoutMs = kWaitMs) const;

  static constexpr int kWaitMs = 20000;

 private:
  QString error_;
  QString display_;
  // The test's own connection for what it reads from the server.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x_{nullptr, nullptr};
  mutable std::map<std::uint32_t, QString> atomNames_;
  mutable std::uint32_t probe_ = 0;  // the window WindowManagerCaughtUp asks about; 0 until then
  QString AtomName(std::uint32_t atom) const;
  QProcess server_;
  QProcess windowManager_;
};

}  // namespace ui_test
