#include "classlib/gui/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "classlib/Dialogs.h"
#include "classlib/Termination.h"

namespace boxes {

QDialog* MakeMessageBox(const AnsiString& caption, const AnsiString& text) {
  auto* box = new QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  box->setWindowTitle(win1251::ToDisplay(caption));
  box->setModal(true);
  box->setFont(QApplication::font("QMessageBox"));
  auto* layout = new QVBoxLayout(box);
  auto* label = new QLabel(win1251::ToDisplay(text), box);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
  label->setMaximumWidth(halfScreen);
  label->setObjectName("messageText");
  layout->addWidget(label);
  auto* ok = new QPushButton(win1251::ToDisplay("OK"), box);
  ok->setDefault(true);
  ok->setAutoDefault(true);
  QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addStretch();
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  box->adjustSize();
  if (screen) box->move(screen->availableGeometry().center() - box->rect().center());
  return box;
}

void InstallQtPresenter() {
  SetBoxPresenter([](const BoxRequest& request) {
    // After a termination request nobody may be left to press OK.
    if (TerminationRequested()) return;
    if (request.kind == BoxRequest::Kind::Error) {
      QMessageBox box(QMessageBox::Critical, win1251::ToDisplay(request.caption),
                      win1251::ToDisplay(request.text), QMessageBox::Ok);
      box.exec();
      return;
    }
    QDialog* box = MakeMessageBox(request.caption, request.text);
    box->exec();
    delete box;
  });
}

}  // namespace boxes
