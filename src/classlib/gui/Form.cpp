#include "classlib/gui/Form.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdio>

#include "classlib/gui/Application.h"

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
}

TForm::~TForm() = default;

void TForm::SetCaption(const AnsiString& caption) { setWindowTitle(win1251::ToDisplay(caption)); }

void TForm::SetClientExtent(int width, int height) { client_->setFixedSize(width, height); }

void TForm::closeEvent(QCloseEvent* event) {
  if (Application->Busy()) {
    // Not in the middle of a command: the close is taken up once it has returned.
    event->ignore();
    Application->WhenIdle([this] { close(); });
    return;
  }
  bool mayClose = false;
  Application->Dispatch([&] {
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
    mayClose = action != TCloseAction::caNone;
  });
  if (mayClose)
    event->accept();
  else
    event->ignore();
}

void TForm::Terminate() {
  try {
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
  } catch (...) {
    const AnsiString message = TApplication::CurrentExceptionMessage();
    std::fprintf(stderr, "%s: %s\n", Application->Title().c_str(),
                 TApplication::ErrorDisplayText(message).c_str());
    Application->exit(1);
    return;
  }
  Application->exit(0);
}
