#include "XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <iostream>

#include "UiTestSupport.h"

namespace ui_test {

namespace {

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(XSession::kWaitMs)) {
    process.kill();
    process.waitForFinished(XSession::kWaitMs);
  }
}

}  // namespace

QString XSession::MissingPrograms(const Options& options) {
  QStringList needed{"Xvfb"};
  if (options.xftDpi) needed << "xrdb";
  if (options.windowManager)
    needed << "openbox"
           << "xprop"
           << "xwininfo";
  QStringList missing;
  for (const QString& program : needed)
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  return missing.join(' ');
}

XSession::XSession(const Options& options) {
  // Without -noreset the server resets when its last client leaves, and the resources set below with it.
  server_.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24",
                                                         "-dpi", "96", "-nolisten", "tcp", "-noreset"});
  if (!server_.waitForStarted(kWaitMs)) {
    error_ = "Xvfb did not start";
    return;
  }
  QByteArray number;
  while (!number.contains('\n') && server_.state() == QProcess::Running && server_.waitForReadyRead(kWaitMs))
    number += server_.readAllStandardOutput();
  if (!number.contains('\n')) {
    error_ = "Xvfb gave no display number";
    return;
  }
  display_ = ":" + QString::fromLatin1(number.trimmed());

  if (options.xftDpi &&
      Run("xrdb", {"-nocpp", "-merge"}, QByteArray("Xft.dpi: ") + QByteArray::number(options.xftDpi) + "\n")
          .isNull()) {
    error_ = "xrdb could not set Xft.dpi";
    return;
  }
  if (options.windowManager) StartWindowManager();
}

void XSession::StartWindowManager() {
  windowManager_.setProcessEnvironment(Environment());
  windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  windowManager_.start(QStandardPaths::findExecutable("openbox"), {});
  if (!windowManager_.waitForStarted(kWaitMs)) {
    error_ = "openbox did not start";
    return;
  }
  // It manages the screen once it has named itself on the root window, and has told its work area
  // last: a program that starts before reads a work area that does not hold its window.
  const QDeadlineTimer deadline(kWaitMs);
  auto ready = [&] {
    const QByteArray root = Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
    return root.contains("_NET_SUPPORTING_WM_CHECK(WINDOW): window id") &&
           root.contains("_NET_WORKAREA(CARDINAL) =");
  };
  while (!ready()) {
    if (deadline.hasExpired() || windowManager_.state() != QProcess::Running) {
      error_ = "openbox did not take over the screen";
      return;
    }
    QThread::msleep(50);
  }
}

XSession::~XSession() {
  Stop(windowManager_);
  Stop(server_);
}

QProcessEnvironment XSession::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_);
  env.insert("QT_QPA_PLATFORM", "xcb");
  return env;
}

QByteArray XSession::Run(const QString& program, const QStringList& arguments,
                         const QByteArray& input) const {
  QProcess tool;
  tool.setProcessEnvironment(Environment());
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(program, arguments);
  if (!tool.waitForStarted(kWaitMs)) return {};
  tool.write(input);
  tool.closeWriteChannel();
  if (!tool.waitForFinished(kWaitMs)) {
    tool.kill();
    tool.waitForFinished(kWaitMs);
    return {};
  }
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return {};
  const QByteArray out = tool.readAllStandardOutput();
  return out.isNull() ? QByteArray("") : out;
}

std::unique_ptr<QProcess> XSession::StartChild(const char* mode, const QProcessEnvironment& extra) const {
  auto child = std::make_unique<QProcess>();
  QProcessEnvironment env = Environment();
  env.insert(extra);
  env.insert(kChildModeVariable, mode);
  child->setProcessEnvironment(env);
  child->setProcessChannelMode(QProcess::SeparateChannels);
  child->start(QCoreApplication::applicationFilePath(), {});
  return child;
}

bool XSession::Finish(QProcess& child) {
  const bool finished = child.waitForFinished(kWaitMs);
  if (!finished) {
    child.kill();
    child.waitForFinished(kWaitMs);
  }
  const bool ok = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
  if (!ok)
    std::cerr << child.readAllStandardOutput().toStdString() << child.readAllStandardError().toStdString();
  return ok;
}

}  // namespace ui_test
