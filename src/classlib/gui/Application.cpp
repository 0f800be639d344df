#include "classlib/gui/Application.h"

#include <QFile>
#include <QPointer>
#include <QWidget>

#include "classlib/Dialogs.h"
#include "classlib/Termination.h"
#include "classlib/Waiting.h"
#include "classlib/gui/Form.h"
#include "classlib/gui/KeepAlive.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  // The title comes from the executable's own name, read as text (the file system's bytes are UTF-8
  // here) and brought into the program's code page before the rule lowers its letters.
  SetApplicationTitle(TitleFromExecutable(win1251::FromDisplay(applicationFilePath())));
  // Every wait for the database thread keeps the windows painting and answering the window system.
  previousWaiter_ = waiting::SetWaiter({keep_alive::WaitUntil, keep_alive::Wake});
  // The window manager's close of the main window during a command, also while a box blocks it.
  closeFilter_ = std::make_unique<NativeCloseFilter>([this](std::uint32_t window) {
    if (!scope_ || !mainForm_ || window != mainForm_->internalWinId()) return false;
    CloseDuringCommand([form = QPointer<TForm>(mainForm_)] {
      if (form) form->close();
    });
    return true;
  });
  installNativeEventFilter(closeFilter_.get());
}

TApplication::~TApplication() {
  removeNativeEventFilter(closeFilter_.get());
  waiting::SetWaiter(std::move(previousWaiter_));
  Application = nullptr;
}

const AnsiString& TApplication::Title() const { return ApplicationTitle(); }

void TApplication::ShowException(const AnsiString& message) { ShowErrorBox(ErrorDisplayText(message)); }

// The count must come down however the handler ends, the error display failing included, or every
// later close would wait for ever.
struct TApplication::BusyScope {
  TApplication& application;
  explicit BusyScope(TApplication& a) : application(a) {
    if (application.busy_++ == 0) application.scope_ = std::make_unique<CommandScope>(application);
  }
  ~BusyScope() {
    if (--application.busy_ != 0) return;
    application.scope_.reset();
    application.AfterHandler();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

void TApplication::Dispatch(const std::function<void()>& handler) {
  BusyScope scope(*this);
  try {
    handler();
  } catch (...) {
    ShowException(CurrentExceptionMessage());
  }
}

void TApplication::DispatchInput(std::function<void()> handler) {
  // Reached only by input that got past notify() (a click made by the program itself): dropped all the
  // same, as input is while a command runs.
  if (Busy()) return;
  BusyScope scope(*this);
  Dispatch(handler);
  // Still in the command's scope here: what the operator did while the command ran and the program has
  // not been handed yet is fetched now and dropped.
  try {
    scope_->End();
  } catch (...) {
    ShowException(CurrentExceptionMessage());
  }
}

void TApplication::WhenIdle(std::function<void()> action) {
  if (!Busy()) {
    action();
    return;
  }
  idleActions_.push_back(std::move(action));
}

void TApplication::AfterHandler() {
  // Deferred requests are posted, not run here: the handler's caller (a button's click) must unwind
  // before a close may destroy anything.
  if (idleActions_.empty()) return;
  auto actions = std::move(idleActions_);
  idleActions_.clear();
  for (auto& action : actions) QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void TApplication::CloseDuringCommand(std::function<void()> closeWindow) {
  if (scope_) scope_->Close(std::move(closeWindow));
}

void TApplication::ServeTermination() {
  if (!TerminationRequested()) return;
  // A box waiting for the operator would hold the handler forever: close it so the handler goes on.
  while (QWidget* modal = activeModalWidget()) {
    modal->close();
    if (activeModalWidget() == modal) break;
  }
  // Once: a second request (another signal, a further close) must not save and end a second time.
  if (terminationServed_) return;
  terminationServed_ = true;
  WhenIdle([this] {
    if (mainForm_)
      mainForm_->Terminate();
    else
      quit();
  });
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // While a handler runs, the command's scope decides (CommandScope.h).
  if (scope_ && CommandScope::DropsInput(receiver, *event)) return true;
  // Handlers are run through Dispatch; this is the last line for anything else thrown inside an event.
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(CurrentExceptionMessage());
    return false;
  }
}
