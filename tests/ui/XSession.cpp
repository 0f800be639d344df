/*
 * Runs a private Xvfb, with openbox on request, and reads its windows over one xcb connection,
 * with tools such as xprop and wmctrl run as separate processes. The constructor starts the
 * server, learns its display number, connects, sets the resources and starts the window manager,
 * in that order; a failure leaves its text in error_ and ends the sequence. Window queries ask the
 * server afresh, and since a window can vanish between two requests, a missing reply is an
 * expected result. Pings use a connection of their own, so their events do not mix with those of
 * the probe window on the shared one.
 */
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
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "UiTestSupport.h"

namespace ui_test {

namespace {

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // Asked to end first and killed only after kWaitMs, so a process that ignores the request delays
  // the caller by that time at the most before the kill.
  process.terminate();
  if (!process.waitForFinished(XSession::kWaitMs)) {
    process.kill();
    process.waitForFinished(XSession::kWaitMs);
  }
}

// A reply or an error of xcb, freed with the object.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
// xcb hands out replies and errors from malloc, so they go back through free and not delete. A
// null pointer is fine: the result then tests false.
template <class T>
Reply<T> Owned(T* p) {
  return Reply<T>(p, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_generic_error_t* error = nullptr;
  // The 0 is only_if_exists: an atom the server does not know yet is made, so XCB_ATOM_NONE here
  // means that the request itself failed. Waiting for the reply is also a round trip, after which
  // the server has handled everything sent earlier on this connection.
  const auto reply = Owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()), &error));
  std::free(error);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The reply to `cookie`, null when the request failed (the window it named has gone); the error is read
// here and not left for the event queue.
template <class T, class Cookie>
Reply<T> Answer(xcb_connection_t* x, T* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  T* answer = reply(x, cookie, &error);
  std::free(error);
  return Owned(answer);
}

xcb_get_property_cookie_t AskProperty(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
  // The length counts 32-bit units, so up to 4096 bytes are read and a longer title is cut there.
  // Any type is accepted; Items and Text check the format afterwards.
  return xcb_get_property(x, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

// The property's values as 32-bit items, empty when it is not set.
std::vector<std::uint32_t> Items(const xcb_get_property_reply_t* property) {
  // A property that is not set still gets a reply, with format 0, and so ends here like one of
  // another format.
  if (!property || property->format != 32) return {};
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
  // The length is in bytes: the four numbers of a frame come as 16 bytes, and 16 / 4 gives 4
  // items.
  return {items, items + xcb_get_property_value_length(property) / 4};
}

// A text property: Latin-1 when its type is STRING, else taken as UTF-8.
QString Text(const xcb_get_property_reply_t* property) {
  if (!property || property->format != 8) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(property));
  const int size = xcb_get_property_value_length(property);
  return property->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes, size)
                                           : QString::fromUtf8(bytes, size);
}

// Reads the events of `x` until one `matches` (true) or `timeoutMs` has passed (false); the others are
// dropped.
bool AwaitEvent(xcb_connection_t* x, const std::function<bool(const xcb_generic_event_t&)>& matches,
                qint64 timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (true) {
    // The queue is emptied before the socket is polled, because reading a reply may already have
    // moved events from the socket into xcb's queue, and poll would not report those.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const auto owned = Owned(event);
      if (matches(*event)) return true;
    }
    // Looked at only after the queue is empty, so an event that has already arrived still counts
    // when the time is up. A broken connection ends the wait at once instead of spinning on a
    // socket that stays readable.
    if (xcb_connection_has_error(x) || deadline.hasExpired()) return false;
    pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
    ::poll(&ready, 1, int(std::max<qint64>(1, deadline.remainingTime())));
  }
}

}  // namespace

QString XSession::MissingPrograms(const Options& options) {
  QStringList needed{"Xvfb"};
  if (options.xftDpi) needed << "xrdb";
  if (options.windowManager)
    needed << "openbox"
           << "xprop"
           << "xdotool"
           << "wmctrl";
  QStringList missing;
  for (const QString& program : needed)
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  // Empty when nothing is missing, which callers take as leave to start a session; otherwise the
  // names stand with a space between them, ready for a skip message.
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
  // With -displayfd 1 the server picks a free display itself and writes its number and a newline
  // to standard output. The number may come in pieces, so only the newline shows that it is whole:
  // "9" alone could be the start of "99".
  QByteArray number;
  while (!number.contains('\n') && server_.state() == QProcess::Running && server_.waitForReadyRead(kWaitMs))
    number += server_.readAllStandardOutput();
  if (!number.contains('\n')) {
    error_ = "Xvfb gave no display number";
    return;
  }
  // The trim takes the newline off, so "99\n" becomes the display ":99".
  display_ = ":" + QString::fromLatin1(number.trimmed());
  // xcb_connect returns an object even when it fails, so the error is asked for separately, and
  // the failed connection still has to be given to xcb_disconnect.
  x_ = {xcb_connect(display_.toLatin1().constData(), nullptr), &xcb_disconnect};
  if (xcb_connection_has_error(x_.get())) {
    error_ = "no connection to Xvfb";
    return;
  }

  if (options.xftDpi &&
      Run("xrdb", {"-nocpp", "-merge"}, QByteArray("Xft.dpi: ") + QByteArray::number(options.xftDpi) + "\n")
          .isNull()) {
    error_ = "xrdb could not set Xft.dpi";
    return;
  }
  if (options.windowManager) StartWindowManager();
}

// Called by the constructor or later by a test that wants its program to be there first. It needs
// display_ set, and it reports failure through error_ alone.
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
  // xprop prints these texts only for properties that are set. A failed run gives a null array,
  // which contains neither text and so counts as not ready yet.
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
  // It names itself before its start is over: a window mapped in between may wait in its queue.
  if (!WindowManagerCaughtUp()) error_ = "openbox did not come to handle its events";
}

// Finds out whether the window manager has handled the events sent to it so far. It holds the
// redirect on the root window, so a resize of the probe by this client is not done by the server
// but passed to it as a request, which queues behind its earlier events. When the server reports
// the new size, those earlier events have been dealt with. The probe is never mapped, so it does
// not appear on the screen or among the shown windows.
bool XSession::WindowManagerCaughtUp() const {
  xcb_connection_t* x = x_.get();
  if (!x || xcb_connection_has_error(x)) return false;
  if (!probe_) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    // Made once and kept for later calls. Selecting StructureNotify on it is what brings its
    // ConfigureNotify to this connection.
    probe_ = xcb_generate_id(x);
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, probe_, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  }
  // The width asked is the one it does not have: the server's report of that width is an ask done.
  const auto geometry = Answer(x, &xcb_get_geometry_reply, xcb_get_geometry(x, probe_));
  if (!geometry) return false;
  // A width of 1 leads to an ask for 2, and the next call, finding 2, asks for 1. Asking for the
  // present width would change nothing and give no report to wait for.
  const std::uint32_t asked = geometry->width == 1 ? 2 : 1;
  const auto done = [&](const xcb_generic_event_t& event) {
    const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
    // The mask takes off the top bit, which marks events sent by a client, so the type compares
    // equal either way. The type is tested first, as the other fields mean something only in an
    // event of this kind.
    return (event.response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && configured.window == probe_ &&
           configured.width == asked;
  };
  const QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    xcb_configure_window(x, probe_, XCB_CONFIG_WINDOW_WIDTH, &asked);
    // xcb buffers requests and no reply is read in this loop, so without the flush the ask might
    // never leave the program. It is repeated about every 100 ms until the deadline.
    xcb_flush(x);
    if (AwaitEvent(x, done, std::min<qint64>(100, deadline.remainingTime()))) return true;
  }
  return false;
}

XSession::~XSession() {
  // The window manager is a client of the server, so it is stopped first; otherwise it would lose
  // its display while running.
  Stop(windowManager_);
  Stop(server_);
}

QProcessEnvironment XSession::Environment() const {
  // Starts from the test's own environment and replaces two entries, so a child shows its windows
  // on the private display even when the test itself runs on another Qt platform.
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
  // Closing the channel gives the tool the end of its input; xrdb, which reads its resources from
  // there, would otherwise wait for more until the timeout.
  tool.closeWriteChannel();
  if (!tool.waitForFinished(kWaitMs)) {
    tool.kill();
    tool.waitForFinished(kWaitMs);
    return {};
  }
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return {};
  const QByteArray out = tool.readAllStandardOutput();
  // Null is kept for failure: not started, timed out, crashed or a non-zero exit code. A tool that
  // succeeds in silence must therefore give an empty array that is not null.
  return out.isNull() ? QByteArray("") : out;
}

QString XSession::AtomName(std::uint32_t atom) const {
  if (const auto known = atomNames_.find(atom); known != atomNames_.end()) return known->second;
  const auto reply = Answer(x_.get(), &xcb_get_atom_name_reply, xcb_get_atom_name(x_.get(), atom));
  // A failed lookup gives the number as text and is not stored, so the next call asks again. Names
  // that were found can be kept, because an atom's name does not change while the server runs.
  if (!reply) return QString::number(atom);
  return atomNames_[atom] = QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                                xcb_get_atom_name_name_length(reply.get()));
}

// Walks the window tree from the root downwards, because a window manager puts a program's window
// inside a frame of its own and it is then no longer a direct child of the root. The root itself
// is not listed, and windows nearer to it come first in the result.
std::vector<XSession::Shown> XSession::ShownWindows() const {
  std::vector<Shown> shown;
  xcb_connection_t* x = x_.get();
  if (!x || xcb_connection_has_error(x)) return shown;
  const xcb_atom_t pidAtom = Atom(x, "_NET_WM_PID");
  const xcb_atom_t typeAtom = Atom(x, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t nameAtom =
      Atom(x, "_NET_WM_NAME");  // UTF-8; else WM_NAME, as programs of plain Xlib set it
  const QString typePrefix = "_NET_WM_WINDOW_TYPE_";
  // A level of the tree at a time, every request of a level sent before its replies are read.
  std::vector<xcb_window_t> level{xcb_setup_roots_iterator(xcb_get_setup(x)).data->root};
  while (!level.empty()) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const xcb_window_t w : level) trees.push_back(xcb_query_tree(x, w));
    std::vector<xcb_window_t> children;
    for (const xcb_query_tree_cookie_t tree : trees)
      if (const auto reply = Answer(x, &xcb_query_tree_reply, tree)) {
        const xcb_window_t* first = xcb_query_tree_children(reply.get());
        children.insert(children.end(), first, first + xcb_query_tree_children_length(reply.get()));
      }
    // The requests for one child; asked[i] belongs to children[i], so the two lists must keep the
    // same order.
    struct Asked {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_property_cookie_t pid, type, name, plainName;
    };
    std::vector<Asked> asked;
    for (const xcb_window_t w : children)
      asked.push_back({xcb_get_window_attributes(x, w), AskProperty(x, w, pidAtom),
                       AskProperty(x, w, typeAtom), AskProperty(x, w, nameAtom),
                       AskProperty(x, w, XCB_ATOM_WM_NAME)});
    level.clear();
    for (std::size_t i = 0; i < children.size(); ++i) {
      // All five replies are read before any of them is judged, so none is left waiting in xcb
      // when a window is passed over.
      const auto attributes = Answer(x, &xcb_get_window_attributes_reply, asked[i].attributes);
      const auto pid = Answer(x, &xcb_get_property_reply, asked[i].pid);
      const auto type = Answer(x, &xcb_get_property_reply, asked[i].type);
      const auto name = Answer(x, &xcb_get_property_reply, asked[i].name);
      const auto plainName = Answer(x, &xcb_get_property_reply, asked[i].plainName);
      // Gone, or not on the screen, with all below it.
      if (!attributes || !pid || !type || !name || !plainName ||
          attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        continue;
      // Done before the check for a process or a title below: a frame without either is left out
      // of the result, but the program's window inside it is still reached.
      level.push_back(children[i]);
      Shown window{QString::number(children[i]), 0, {}, Text(name.get())};
      if (window.title.isEmpty()) window.title = Text(plainName.get());
      if (const std::vector<std::uint32_t> items = Items(pid.get()); !items.empty()) window.pid = items[0];
      // A window may name several types, in order of preference. The common prefix is dropped, so
      // _NET_WM_WINDOW_TYPE_DIALOG is listed as DIALOG.
      for (const std::uint32_t atom : Items(type.get())) {
        const QString typeName = AtomName(atom);
        window.types << (typeName.startsWith(typePrefix) ? typeName.mid(typePrefix.size()) : typeName);
      }
      if (window.pid || !window.title.isEmpty()) shown.push_back(window);
    }
  }
  return shown;
}

QStringList XSession::VisibleWindows(qint64 pid) const {
  QStringList ids;
  for (const Shown& w : ShownWindows())
    if (w.pid == pid) ids << w.id;
  return ids;
}

// Without a title the type list must be exactly NORMAL, so a window that names DIALOG as well does
// not match. With a title only the title counts, whatever the type. The first match in the order
// of ShownWindows is taken.
QString XSession::MainWindow(qint64 pid, const QString& title) const {
  for (const Shown& w : ShownWindows())
    if (w.pid == pid && (title.isEmpty() ? w.types == QStringList{"NORMAL"} : w.title == title)) return w.id;
  return {};
}

QString XSession::Described() const {
  QStringList lines;
  for (const Shown& w : ShownWindows())
    lines << QString("%1 of process %2, %3, \"%4\"").arg(w.id).arg(w.pid).arg(w.types.join(", "), w.title);
  return lines.isEmpty() ? "no window shown" : lines.join('\n');
}

XSession::Placement XSession::Place(const QString& window) const {
  Placement seen;
  xcb_connection_t* x = x_.get();
  bool numeric = false;
  // Window ids travel as decimal text, as ShownWindows writes them; a text in the form 0x... is
  // not numeric here and gives an empty Placement.
  const xcb_window_t w = window.toUInt(&numeric);
  if (!x || !numeric) return seen;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const auto geometry = Answer(x, &xcb_get_geometry_reply, xcb_get_geometry(x, w));
  // The inside's corner is translated to the root because the position in the geometry is relative
  // to the parent, which is the frame once the window manager has put the window into one.
  const auto corner =
      Answer(x, &xcb_translate_coordinates_reply, xcb_translate_coordinates(x, w, root, 0, 0));
  const auto extents = Answer(x, &xcb_get_property_reply, AskProperty(x, w, Atom(x, "_NET_FRAME_EXTENTS")));
  if (!geometry || !corner) {
    seen.said = "window " + window + " is gone";
    return seen;
  }
  seen.client = QRect(corner->dst_x, corner->dst_y, geometry->width, geometry->height);
  seen.said = QString("window %1 at %2,%3 of %4x%5")
                  .arg(window)
                  .arg(seen.client.x())
                  .arg(seen.client.y())
                  .arg(seen.client.width())
                  .arg(seen.client.height());
  // The property's order differs from that of QMargins, which takes left, top, right, bottom: 1,
  // 1, 20, 5 becomes QMargins(1, 20, 1, 5).
  if (const std::vector<std::uint32_t> frame = Items(extents.get()); frame.size() == 4) {
    // left, right, top, bottom
    seen.frame = QMargins(int(frame[0]), int(frame[2]), int(frame[1]), int(frame[3]));
    // Four zeros are a property that is set but tells of no frame, so the window does not count as
    // framed yet.
    seen.framed = !seen.frame.isNull();
    seen.said += QString(", frame %1, %2, %3, %4").arg(frame[0]).arg(frame[1]).arg(frame[2]).arg(frame[3]);
  } else {
    seen.said += ", no frame announced";
  }
  return seen;
}

// Shows a dock along the bottom edge that reserves its height. On a screen of 1280 x 1024, a
// height of 40 puts its top at 984 and reserves 40 from column 0 to 1279. The window belongs to
// the shared connection and lasts until that closes, unless it is destroyed earlier. The
// properties are set before the map, since the window manager reads them when it takes the window
// on.
QString XSession::ShowBottomPanel(int height) {
  xcb_connection_t* x = x_.get();
  if (!x || xcb_connection_has_error(x)) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const std::uint32_t width = screen->width_in_pixels;
  const std::uint32_t top = screen->height_in_pixels - height;
  const xcb_window_t panel = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, panel, screen->root, 0, std::int16_t(top), std::uint16_t(width),
                    std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const auto set = [&](xcb_atom_t property, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, panel, property, type, 32, std::uint32_t(values.size()),
                        values.data());
  };
  // Where the program put it (USPosition | USSize), not where a placement policy would.
  std::vector<std::uint32_t> hints(18, 0);
  // The first item holds the flags, 1 | 2 = 3, which say that the position and the size given are
  // the user's; the x in hints[1] stays 0, the left edge.
  hints[0] = 1 | 2;
  hints[2] = top;
  hints[3] = width;
  hints[4] = std::uint32_t(height);
  set(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
  set(Atom(x, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {Atom(x, "_NET_WM_WINDOW_TYPE_DOCK")});
  // left, right, top, bottom, then the start and end of each: the bottom edge, across the whole width
  set(Atom(x, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
      {0, 0, 0, std::uint32_t(height), 0, 0, 0, 0, 0, 0, 0, width - 1});
  // The panel sets no process id, so this title is what makes ShownWindows list it, as a window of
  // process 0.
  const std::string_view name = "Panel";
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::uint32_t(name.size()), name.data());
  // A checked map: its answer says every request before it was taken.
  xcb_generic_error_t* error = xcb_request_check(x, xcb_map_window_checked(x, panel));
  // Noted before the error is freed. A height of 0 ends here too: the server refuses to create
  // such a window, and the map then names one that does not exist.
  const bool refused = error != nullptr;
  std::free(error);
  return refused ? QString() : QString::number(panel);
}

std::unique_ptr<QProcess> XSession::StartChild(const char* mode, const QProcessEnvironment& extra) const {
  auto child = std::make_unique<QProcess>();
  QProcessEnvironment env = Environment();
  env.insert(extra);
  // Inserted last, so `mode` wins over an entry in `extra`. The start is not waited for: the
  // caller owns the process and has to find out whether it came up.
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
  // Only output that the test has not read yet is still there to print.
  if (!ok)
    std::cerr << child.readAllStandardOutput().toStdString() << child.readAllStandardError().toStdString();
  return ok;
}

namespace {

// A connection of its own that sees the answers to pings of one window: Qt sends an answer to the root
// window with the mask StructureNotify | SubstructureRedirect, for the window manager, which holds the
// redirect; a client that selects StructureNotify there receives it too.
class PingAnswers {
 public:
  // An empty display name would make xcb_connect fall back on DISPLAY from the environment, which
  // may be the user's own screen, so no connection is made then and ready() stays false.
  PingAnswers(const QString& display, const QString& window)
      : x_(display.isEmpty() ? nullptr : xcb_connect(display.toLatin1().constData(), nullptr), &Disconnect) {
    bool numeric = false;
    target_ = window.toUInt(&numeric);
    if (!numeric || !x_ || xcb_connection_has_error(x_.get())) return;
    xcb_connection_t* x = x_.get();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // An event mask belongs to one client, so this selection leaves the window manager's own on
    // the root window untouched.
    xcb_change_window_attributes(x, root_, XCB_CW_EVENT_MASK, &mask);
    // The interning's round trip puts the selection in force before any ping is sent.
    protocols_ = Atom(x, "WM_PROTOCOLS");
    ping_ = Atom(x, "_NET_WM_PING");
    ready_ = protocols_ != XCB_ATOM_NONE && ping_ != XCB_ATOM_NONE;
  }

  bool ready() const { return ready_; }

  void Send(std::uint32_t stamp) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target_;
    message.type = protocols_;
    message.data.data32[0] = ping_;
    message.data.data32[1] = stamp;
    message.data.data32[2] = target_;
    // With no event mask the server gives the message to the client that created the target
    // window, so the ping reaches the program directly and not through the window manager.
    xcb_send_event(x_.get(), 0, target_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x_.get());
  }

  // True once an answer whose stamp `matches` has come, false when none came within `timeoutMs`.
  bool Await(const std::function<bool(std::uint32_t)>& matches, int timeoutMs) {
    return AwaitEvent(
        x_.get(),
        [&](const xcb_generic_event_t& event) {
          if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
          const auto& answer = reinterpret_cast<const xcb_client_message_event_t&>(event);
          // An answer is the ping sent back with its window field set to the root, so the
          // program's window is known from the third data item. Answers for other windows arrive
          // here too and are dropped by that comparison.
          return answer.window == root_ && answer.type == protocols_ && answer.data.data32[0] == ping_ &&
                 answer.data.data32[2] == target_ && matches(answer.data.data32[1]);
        },
        timeoutMs);
  }

 private:
  static void Disconnect(xcb_connection_t* x) {
    if (x) xcb_disconnect(x);
  }

  std::unique_ptr<xcb_connection_t, decltype(&Disconnect)> x_;
  xcb_window_t target_ = 0;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = XCB_ATOM_NONE;
  xcb_atom_t ping_ = XCB_ATOM_NONE;
  bool ready_ = false;
};

// The window manager's pings (openbox's) carry a count from 1; the test's have the top bit set.
constexpr std::uint32_t kTestsPing = 0x80000000u;

}  // namespace

bool XSession::PingAnswered(const QString& window, int timeoutMs) const {
  PingAnswers answers(display_, window);
  if (!answers.ready()) return false;
  static std::atomic<std::uint32_t> sent{0};
  // Each ping gets a stamp of its own, 0x80000001 and then 0x80000002, so a late answer to an
  // earlier ping is not taken for this one.
  const std::uint32_t stamp = kTestsPing | ++sent;
  answers.Send(stamp);
  return answers.Await([stamp](std::uint32_t got) { return got == stamp; }, timeoutMs);
}

// Takes an answer to one of the window manager's own pings, known by the clear top bit, as the
// sign that the program has got the close. The listening connection is opened before wmctrl runs,
// so a quick answer is not missed. WindowManagerCaughtUp then makes sure the request has been
// handled, so `timeoutMs` is spent on the program alone.
bool XSession::CloseTaken(const QString& window, int timeoutMs) const {
  PingAnswers answers(display_, window);
  if (!answers.ready()) return false;
  if (Run("wmctrl", {"-i", "-c", window}).isNull() || !WindowManagerCaughtUp()) return false;
  return answers.Await([](std::uint32_t got) { return (got & kTestsPing) == 0; }, timeoutMs);
}

}  // namespace ui_test
