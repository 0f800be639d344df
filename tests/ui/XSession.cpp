#include "XSession.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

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

using Reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  const Reply reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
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

QStringList XSession::VisibleWindows(qint64 pid) const {
  // A search that finds nothing fails too, so a failure is tried a few times, not until it succeeds.
  QByteArray found;
  for (int attempt = 0; attempt < 3 && found.isNull(); ++attempt)
    found = Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
  return QString::fromLatin1(found.trimmed()).split('\n', Qt::SkipEmptyParts);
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

bool XSession::PingAnswered(const QString& window, int timeoutMs) const {
  bool numeric = false;
  const xcb_window_t target = window.toUInt(&numeric);
  if (!numeric || display_.isEmpty()) return false;
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(display_.toLatin1().constData(), nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) return false;
  xcb_connection_t* x = connection.get();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  // Qt sends the answer to the root window with the mask StructureNotify | SubstructureRedirect, for the
  // window manager, which holds the redirect; a client that selects StructureNotify there receives it too.
  // The interning's round trip puts the selection in force before the ping is sent.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = Atom(x, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(x, "_NET_WM_PING");
  if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return false;

  // The window manager pings too (openbox, on a close), stamped with the server's time in milliseconds,
  // which stays below 2^31 for 24 days: this ping is known by its stamp above that.
  static std::atomic<std::uint32_t> sent{0};
  const std::uint32_t stamp = 0x80000000u | ++sent;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = target;
  xcb_send_event(x, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(x);

  const QDeadlineTimer deadline(timeoutMs);
  while (true) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
      if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (answer->window == root && answer->type == protocols && answer->data.data32[0] == ping &&
          answer->data.data32[1] == stamp && answer->data.data32[2] == target)
        return true;
    }
    if (xcb_connection_has_error(x) || deadline.hasExpired()) return false;
    pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
    ::poll(&ready, 1, int(std::max<qint64>(1, deadline.remainingTime())));
  }
}

}  // namespace ui_test
