// A program on a private X server, driven as an operator drives it: started, its windows found, clicked
// and typed into through the server (XTest, by xdotool), closed by the window manager (wmctrl), asked for
// a ping, and waited for. And the fixture for suites that share one server with openbox.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "WorkDir.h"
#include "XSession.h"

namespace ui_test {

using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WorkDir;
using testing_support::WriteBytes;

// A place inside a window, at 96 dots per inch.
struct Spot {
  int x, y;
};
// The centres of the main window's buttons.
inline constexpr Spot kButton1{248 + 171 / 2, 112 + 25 / 2};  // "Добавление глоб. поправок -2"
inline constexpr Spot kButton2{64 + 169 / 2, 112 + 25 / 2};  // "Добавление глоб. поправок -1"

// The activity log's texts, as literal bytes (Windows-1251).
inline const std::string kLoading =
    "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // «Загружаем файл: »
inline const std::string kProcessed =                           // «Обработано запросов: »
    "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";
inline const std::string kFailed =  // «Ошибка выполнения запроса:  »
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";
inline const std::string kConnected =  // «Работаем с базой: »
    "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: ";
inline const std::string kConnectFailed =  // «Ошибка соединения с базой: »
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xE1\xE0\xE7\xEE\xE9: ";

// The lines of the log in the working folder after its date line.
std::vector<std::string> LogAfterTheDate();

class XProgram {
 public:
  explicit XProgram(const XSession& session) : session_(session) {}
  ~XProgram();  // a program still running is killed
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;

  // Starts this test program in the child mode `mode` (UiTestSupport.h), or `binary` with `arguments`, on
  // the display, with `extra` added to its environment; the test fails when it does not start.
  void StartChild(const char* mode, const QProcessEnvironment& extra = {});
  void Start(const QString& binary, const QStringList& arguments, const QProcessEnvironment& extra = {});
  // Before a start: where it runs, and a file that takes its standard error.
  QProcess& process() { return *process_; }
  qint64 pid() const { return process_->processId(); }

  // The program's visible windows.
  QStringList Windows() const { return session_.VisibleWindows(pid()); }
  // Waits for the main window (XSession::MainWindow), makes it the active one unless a box is up already,
  // and keeps it as window(); the test fails, naming the windows shown, when it does not come.
  void WaitForMainWindow(const QString& title = {});
  const QString& window() const { return window_; }
  // Waits for a visible window of the program other than the main window (a box, a dialog) and returns
  // it; empty, and the test failed naming the windows shown, when none came.
  QString WaitForOtherWindow();
  // Waits until the program shows `count` windows; false when it does not within the wait.
  bool WaitForWindows(qsizetype count) const;
  // Waits until `window` is no longer shown; false when it still is.
  bool WaitUntilGone(const QString& window) const;

  // A click of the first mouse button at `spot` in `window`, the main window when empty.
  void Click(Spot spot, const QString& window = {});
  // Keys pressed one after another, 50 ms apart, into the window that has the focus.
  void Keys(const QStringList& keys);
  // Makes `window` active, then presses `key` in it: an operator's answer to a box.
  void KeyIn(const QString& window, const QString& key);
  // The window manager's close of the main window, as its close box, Alt+F4 or the task bar give it.
  void Close();
  // The same close, returning once the program has it (XSession::CloseTaken); false when it never did.
  [[nodiscard]] bool CloseTaken();
  // Two closes of the window manager, far enough apart (kClosesApartMs) to be two: a double click is one.
  // The time of the second.
  std::chrono::steady_clock::time_point TwoCloses();
  // What an operator leaves between two closes that are two (the program takes a second or more).
  static constexpr unsigned long kClosesApartMs = 1500;
  // The ping of the main window (XSession::PingAnswered).
  bool PingAnswered(int timeoutMs = XSession::kWaitMs) const;

  // Waits for the program to end; its exit code, or -1 when it did not end within `limit` (it is then
  // killed) or did not end by itself.
  int ExitCode(std::chrono::milliseconds limit = std::chrono::milliseconds(XSession::kWaitMs));
  // What the program wrote to standard error so far, all of it.
  const std::string& StandardError();

 private:
  const XSession& session_;
  std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
  QString window_;
  std::string errors_;
};

// Tests that share one private X server with openbox for their whole suite; skipped where the X programs
// are not installed. A key pressed into a window that went away stays down in the server, so every key
// the tests press is let go after each test.
class XServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static XSession& session() { return *session_; }
  // A program on the session, made for each test.
  XProgram& program() { return *program_; }

 private:
  static QString* missing_;
  static XSession* session_;
  std::unique_ptr<XProgram> program_;
};

}  // namespace ui_test
