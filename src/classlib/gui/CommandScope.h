// What a command means for the window, for as long as it runs (from its handler's start to its end):
// - the operator's input is thrown away, never kept for later (InputGate.h says what input is); at the
//   end, what the X server sent before the end is fetched and thrown away too (input_gate::DiscardPending);
// - the first close of the main window is held: the command goes on to its end, then the window closes;
// - closes within CloseRule::kSameClose of the first are the same close (a double click on the close box);
// - a later close asks the program to end, as a termination signal does: a run stops after the
//   statement under way, a database call gets the grace periods, an open box closes, the log is saved.
// The window manager's close (WM_DELETE_WINDOW) is caught natively, since Qt drops the close of a
// window that a modal box blocks before any QCloseEvent is made: a close while a command's box is up
// counts like any other.
#pragma once

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class HandlerHost;
class QEvent;
class QObject;

// The rule for the closes of one command, on a clock its caller reads.
class CloseRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSameClose{1000};

  enum class Outcome {
    Held,          // the first close: the window closes once the command has returned
    SameClose,     // within kSameClose of the first: nothing more
    EndRequested,  // later: the program is asked to end (once; later closes are the same request)
  };
  Outcome OnClose(Clock::time_point now);

 private:
  std::optional<Clock::time_point> first_;
  bool requested_ = false;
};

class CommandScope {
 public:
  using Clock = CloseRule::Clock;
  // `host` runs the held close once no handler runs; `now` is the clock (the steady clock unless given).
  explicit CommandScope(HandlerHost& host, std::function<Clock::time_point()> now = {});
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

  // Whether `event` for `receiver` is thrown away: the operator's input, unless it goes to a box or
  // dialog the command has opened (and waits on).
  static bool DropsInput(const QObject* receiver, const QEvent& event);
  // A close of the main window during the command; `closeWindow` closes it once the command is over.
  void Close(std::function<void()> closeWindow);
  // The command's end: what the X server sent before it is fetched and thrown away.
  void End();

 private:
  HandlerHost& host_;
  std::function<Clock::time_point()> now_;
  CloseRule rule_;
};

// The window manager's close of one window, taken from the X events before Qt sees them. `onClose` is
// called with the X window the close is for and says whether it took it.
class NativeCloseFilter : public QAbstractNativeEventFilter {
 public:
  explicit NativeCloseFilter(std::function<bool(std::uint32_t window)> onClose);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<bool(std::uint32_t)> onClose_;
  std::uint32_t protocols_ = 0;
  std::uint32_t deleteWindow_ = 0;
};
