// TApplication: the one application object. It owns the message loop, runs every event handler so that
// a failure escaping it reaches the error display instead of ending the program, throws away the
// operator's input while a handler runs, and holds close and termination requests back until it has
// returned. Forms and their controls see it only as their HandlerHost.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>

#include "classlib/Exception.h"
#include "classlib/Waiting.h"
#include "classlib/gui/CommandScope.h"
#include "classlib/gui/HandlerHost.h"

class TForm;

class TApplication : public QApplication, public HandlerHost {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  const AnsiString& Title() const override;

  // The main form, which a termination request ends. The application knows it only this way.
  void SetMainForm(TForm* form) { mainForm_ = form; }

  // Runs an event handler. An exception escaping it is shown by the error display and the program goes
  // on. While any handler runs, Busy() is true.
  void Dispatch(const std::function<void()>& handler) override;
  // Runs a handler of the operator's input (a click, a key), unless another handler runs: then the input
  // is dropped, so no command ever starts inside another or after it on input it did not see. Input
  // that arrived while the handler ran and has not been delivered yet is thrown away before it returns.
  void DispatchInput(std::function<void()> handler) override;
  bool Busy() const override { return busy_ > 0; }
  // Shows the error display for `message` (the rule of ErrorDisplayText) and returns when it is closed.
  void ShowException(const AnsiString& message);

  // Acts on a noted termination request now, or as soon as no handler runs: open boxes are closed so
  // the running handler can finish, then the main form runs its close handler and the loop ends.
  void ServeTermination() override;
  void CloseDuringCommand(std::function<void()> closeWindow) override;
  // Runs `action` once no handler is running (at once when none is).
  void WhenIdle(std::function<void()> action) override;

  int Run() { return exec(); }
  void Exit(int status) override { exit(status); }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  struct BusyScope;
  void AfterHandler();

  int busy_ = 0;
  bool terminationServed_ = false;
  TForm* mainForm_ = nullptr;
  // For as long as a handler runs.
  std::unique_ptr<CommandScope> scope_;
  std::unique_ptr<NativeCloseFilter> closeFilter_;
  waiting::Waiter previousWaiter_;
  std::vector<std::function<void()>> idleActions_;
};

// The one application object, set while it exists: for tests, which drive it from outside. The program's
// own code reaches it one way only: main and RunProgram hold it, everything else asks for
// HandlerHost::Current().
extern TApplication* Application;
