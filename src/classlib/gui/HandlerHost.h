// HandlerHost: what a form and its controls need of the application that runs their handlers. The
// application object (TApplication) is the one host; a form reaches it through this interface alone, so
// that the application may know its main form without the form knowing the application.
#pragma once

#include <functional>

#include "classlib/Win1251.h"

class HandlerHost {
 public:
  // The application object, which must exist and be a host.
  static HandlerHost& Current();

  // The caption of every box and the name in front of a message on standard error.
  virtual const AnsiString& Title() const = 0;
  // Runs an event handler; a failure escaping it is shown by the error display. True while one runs.
  virtual void Dispatch(const std::function<void()>& handler) = 0;
  virtual bool Busy() const = 0;
  // Runs a handler of the operator's input; while another handler runs, the input is dropped.
  virtual void DispatchInput(std::function<void()> handler) = 0;
  // Runs `action` once no handler is running (at once when none is).
  virtual void WhenIdle(std::function<void()> action) = 0;
  // A close of the main window while a handler runs (CommandScope.h): held, the same close, or a request
  // to end. `closeWindow` closes the window once no handler runs.
  virtual void CloseDuringCommand(std::function<void()> closeWindow) = 0;
  // Acts on a noted termination request now, or as soon as no handler runs.
  virtual void ServeTermination() = 0;
  // Ends the message loop with `status`.
  virtual void Exit(int status) = 0;

  // The error display's text: a "." is added when the message is not empty and its last character's
  // code is greater than that of ".".
  static AnsiString ErrorDisplayText(const AnsiString& message);
  // The message of whatever is in flight in a catch block: an Exception's own, "Out of memory" for an
  // allocation failure, empty for anything else. An Exception's reason, where it has one (a link that
  // was not followed), goes to standard error at once, since the message does not say it.
  static AnsiString CurrentExceptionMessage();

 protected:
  HandlerHost() = default;
  ~HandlerHost() = default;
  HandlerHost(const HandlerHost&) = delete;
  HandlerHost& operator=(const HandlerHost&) = delete;
};
