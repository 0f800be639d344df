#include "classlib/gui/Form.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdlib>

#include "classlib/StandardError.h"
#include "classlib/Termination.h"
#include "classlib/gui/FramePlacement.h"
#include "classlib/gui/HandlerHost.h"
#include "classlib/gui/Views.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setFocusPolicy(Qt::NoFocus);
  client_ = new QWidget;
  scroll_->setWidget(client_);
  layout->addWidget(scroll_);

  // Drawn like the controls, on the button face.
  setStyle(views::ControlStyle());
  scroll_->setStyle(views::ControlStyle());
  scroll_->horizontalScrollBar()->setStyle(views::ControlStyle());
  scroll_->verticalScrollBar()->setStyle(views::ControlStyle());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  scroll_->viewport()->setBackgroundRole(QPalette::Window);
  client_->setBackgroundRole(QPalette::Window);

  // A window manager that frames the window where it stands changes neither its position nor its size,
  // so the frame may come with an event of the native window alone.
  FollowFrame(*this, [this] {
    if (outerSize_.isValid()) FitToFrame();
  });
}

TForm::~TForm() = default;

void TForm::SetCaption(const AnsiString& caption) { setWindowTitle(win1251::ToDisplay(caption)); }

void TForm::SetClientExtent(int width, int height) { client_->setFixedSize(width, height); }

void TForm::SetOuterSize(int width, int height) {
  outerSize_ = QSize(width, height);
  placement_.Reset();
  resize(outerSize_);
}

void TForm::FitToFrame() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  // Once the window has another size than it was given (a maximised window losing its borders, the
  // operator's resize), frames are the window manager's business.
  const std::optional<QMargins> frame = placement_.Due(*this);
  if (!frame) return;
  if (const QScreen* where = screen())
    setGeometry(CentredInside(outerSize_, *frame, where->availableGeometry()));
  else
    resize(outerSize_.shrunkBy(*frame));
  placement_.Placed(*this);
}

bool TForm::RunCloseHandler() {
  TCloseAction action = TCloseAction::caHide;
  FormClose(this, action);
  return action != TCloseAction::caNone;
}

namespace {

// For failures no box may show: the program is ending, or the session is.
void TellOnStandardError(const AnsiString& message) {
  standard_error::Report(HandlerHost::ErrorDisplayText(message));
}

}  // namespace

void TForm::closeEvent(QCloseEvent* event) {
  HandlerHost& host = HandlerHost::Current();
  if (host.Busy()) {
    // In the middle of a command: CommandScope.h tells what a close does then.
    event->ignore();
    host.CloseDuringCommand([this] { close(); });
    return;
  }
  bool mayClose = false;
  host.Dispatch([&] { mayClose = RunCloseHandler(); });
  if (mayClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm::Terminate() {
  int status = 0;
  try {
    RunCloseHandler();
  } catch (...) {
    TellOnStandardError(HandlerHost::CurrentExceptionMessage());
    ReportUnwritten();
    status = 1;
  }
  HandlerHost::Current().Exit(status);
}

void TForm::SessionEnding() {
  HandlerHost& host = HandlerHost::Current();
  if (host.Busy()) {
    RequestTermination();
    host.ServeTermination();
    return;
  }
  try {
    RunCloseHandler();
  } catch (...) {
    TellOnStandardError(HandlerHost::CurrentExceptionMessage());
    ReportUnwritten();
    host.Exit(1);
  }
}
