/*
 * Drives one program on the display of an XSession: QProcess starts and ends it, while its windows
 * are found through the session and its input comes from xdotool and wmctrl. WaitForMainWindow
 * stores the window id in window_, and Close, CloseTaken, PingAnswered and a Click without a
 * window act on that id, so it has to come first. The waits for windows poll every 50 ms until
 * XSession::kWaitMs has passed. The fixture at the end keeps one session for a whole suite and
 * makes a new program for each test.
 */
#include "XProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "TestText.h"
#include "UiTestSupport.h"

namespace ui_test {

std::vector<std::string> LogAfterTheDate() {
  return testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt"));
}

XProgram::~XProgram() {
  if (process_->state() == QProcess::NotRunning) return;
  process_->kill();
  // kill() only sends the signal; this wait collects the ended process before the QProcess is
  // destroyed.
  process_->waitForFinished(XSession::kWaitMs);
}

void XProgram::StartChild(const char* mode, const QProcessEnvironment& extra) {
  QProcessEnvironment env = extra;
  // Put in after `extra` is copied, so a mode variable in `extra` cannot win over `mode`.
  env.insert(kChildModeVariable, mode);
  Start(QCoreApplication::applicationFilePath(), {}, env);
}

void XProgram::Start(const QString& binary, const QStringList& arguments, const QProcessEnvironment& extra) {
  QProcessEnvironment env = session_.Environment();
  env.insert(extra);
  process_->setProcessEnvironment(env);
  process_->start(binary, arguments);
  // A failed ASSERT leaves only this function: the caller goes on unless it looks for a fatal
  // failure itself.
  ASSERT_TRUE(process_->waitForStarted(XSession::kWaitMs)) << binary.toStdString() << " did not start";
}

void XProgram::WaitForMainWindow(const QString& title) {
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while ((window_ = session_.MainWindow(pid(), title)).isEmpty()) {
    ASSERT_FALSE(deadline.hasExpired() || process_->state() == QProcess::NotRunning)
        << "the main window of process " << pid() << " did not appear; the screen shows:\n"
        << session_.Described().toStdString() << "\n"
        << StandardError();
    QThread::msleep(50);
  }
  // A box already up (a connect that failed at once) holds the focus, and the window manager does not
  // make the window it blocks active: a wait for that would last until xdotool gives up.
  if (Windows() == QStringList{window_}) {
    // Run gives null on failure and an empty but non-null array when a tool succeeds without a
    // word, so isNull is the test for failure here and in the calls below.
    ASSERT_FALSE(session_.Run("xdotool", {"windowactivate", "--sync", window_}).isNull());
  }
}

QString XProgram::WaitForOtherWindow() {
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (!deadline.hasExpired()) {
    for (const QString& w : Windows())
      if (w != window_) return w;
    QThread::msleep(50);
  }
  ADD_FAILURE() << "no window of process " << pid() << " came up beside " << window_.toStdString()
                << "; the screen shows:\n"
                << session_.Described().toStdString();
  return {};
}

bool XProgram::WaitForWindows(qsizetype count) const {
  const QDeadlineTimer deadline(XSession::kWaitMs);
  // The number must match exactly at the moment of a poll: for a count of 1, a program that shows
  // two windows is waited for until one of them goes.
  while (Windows().size() != count) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

bool XProgram::WaitUntilGone(const QString& window) const {
  const QDeadlineTimer deadline(XSession::kWaitMs);
  while (Windows().contains(window)) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

void XProgram::Click(Spot spot, const QString& window) {
  ASSERT_FALSE(session_
                   .Run("xdotool", {"mousemove", "--window", window.isEmpty() ? window_ : window,
                                    QString::number(spot.x), QString::number(spot.y), "click", "1"})
                   .isNull());
}

void XProgram::Keys(const QStringList& keys) {
  ASSERT_FALSE(session_.Run("xdotool", QStringList{"key", "--delay", "50"} + keys).isNull());
}

void XProgram::KeyIn(const QString& window, const QString& key) {
  ASSERT_FALSE(session_.Run("xdotool", {"windowactivate", "--sync", window, "key", key}).isNull());
}

void XProgram::Close() { ASSERT_FALSE(session_.Run("wmctrl", {"-i", "-c", window_}).isNull()); }

bool XProgram::CloseTaken() { return session_.CloseTaken(window_); }

std::chrono::steady_clock::time_point XProgram::TwoCloses() {
  Close();
  QThread::msleep(kClosesApartMs);
  // Taken before the close is sent, so a time measured from here includes the run of wmctrl.
  const auto second = std::chrono::steady_clock::now();
  Close();
  return second;
}

bool XProgram::PingAnswered(int timeoutMs) const { return session_.PingAnswered(window_, timeoutMs); }

int XProgram::ExitCode(std::chrono::milliseconds limit) {
  // The state is asked first because waitForFinished returns false for a process that has already
  // ended, which would read as a timeout.
  if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(int(limit.count()))) {
    process_->kill();
    process_->waitForFinished(XSession::kWaitMs);
    return -1;
  }
  if (process_->exitStatus() != QProcess::NormalExit) return -1;
  return process_->exitCode();
}

const std::string& XProgram::StandardError() {
  // Reading drains the channel, so the pieces are gathered in errors_ and each call returns the
  // whole text.
  errors_ += process_->readAllStandardError().toStdString();
  return errors_;
}

QString* XServerTest::missing_ = nullptr;
XSession* XServerTest::session_ = nullptr;

void XServerTest::SetUpTestSuite() {
  const XSession::Options options{.windowManager = true};
  missing_ = new QString(XSession::MissingPrograms(options));
  // session_ stays null when a program is missing; SetUp skips the test before it would use it.
  if (missing_->isEmpty()) session_ = new XSession(options);
}

void XServerTest::TearDownTestSuite() {
  delete session_;
  delete missing_;
  session_ = nullptr;
  missing_ = nullptr;
}

void XServerTest::SetUp() {
  if (!missing_->isEmpty()) GTEST_SKIP() << "not installed: " << missing_->toStdString();
  ASSERT_TRUE(session_->Error().isEmpty()) << session_->Error().toStdString();
  program_ = std::make_unique<XProgram>(*session_);
}

void XServerTest::TearDown() {
  // TearDown also runs after a skipped SetUp, when program_ and session_ are both null. The
  // program ends before the keys are let go, so it does not see their release.
  program_.reset();
  if (session_) session_->Run("xdotool", {"keyup", "Return", "KP_Enter", "space", "Tab", "Escape"});
}

}  // namespace ui_test
