/*
 * Settles what becomes of input and of closes while a command runs. A close is timed by the rule,
 * which has it parked with the host, ignored, or turned into a termination request. The native
 * filter picks the window manager's closes out of the raw X events and hands the window to its
 * callback, whose answer decides whether Qt still sees the event.
 */
#include "classlib/gui/CommandScope.h"

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "classlib/Termination.h"
#include "classlib/gui/HandlerHost.h"
#include "classlib/gui/InputGate.h"
#include "classlib/gui/XConnection.h"

CloseRule::Outcome CloseRule::OnClose(Clock::time_point now) {
  if (!first_) {
    first_ = now;
    return Outcome::Held;
  }
  // Time counts from the first close, not the latest: closes at 0, 900 and 1100 ms give Held,
  // SameClose and EndRequested; after that requested_ makes each further one SameClose.
  if (requested_ || now - *first_ < kSameClose) return Outcome::SameClose;
  requested_ = true;
  return Outcome::EndRequested;
}

CommandScope::CommandScope(HandlerHost& host, std::function<Clock::time_point()> now)
    : host_(host), now_(now ? std::move(now) : [] { return Clock::now(); }) {}

bool CommandScope::DropsInput(const QObject* receiver, const QEvent& event) {
  return input_gate::IsOperatorInput(event) && !input_gate::ForOpenBox(receiver);
}

void CommandScope::End() { input_gate::DiscardPending(); }

void CommandScope::Close(std::function<void()> closeWindow) {
  switch (rule_.OnClose(now_())) {
    case CloseRule::Outcome::Held:
      host_.WhenIdle([closeWindow = std::move(closeWindow)] {
        // After a request to end, the termination that follows saves and ends.
        if (!TerminationRequested()) closeWindow();
      });
      return;
    case CloseRule::Outcome::SameClose:
      return;
    case CloseRule::Outcome::EndRequested:
      // Must come before ServeTermination, which returns at once when no request is noted.
      RequestTermination();
      host_.ServeTermination();
      return;
  }
}

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

NativeCloseFilter::NativeCloseFilter(std::function<bool(std::uint32_t)> onClose)
    : onClose_(std::move(onClose)) {
  if (xcb_connection_t* connection = x_connection::Get()) {
    protocols_ = Atom(connection, "WM_PROTOCOLS");
    deleteWindow_ = Atom(connection, "WM_DELETE_WINDOW");
  }
}

bool NativeCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // Without a connection or the atom, protocols_ stays none and every event passes on to Qt.
  if (protocols_ == XCB_ATOM_NONE || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client, so it is masked off.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
  if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_)
    return false;
  return onClose_(client->window);
}
