#include "ModalDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace testing_support {

namespace {

constexpr int kPollMs = 20;

void CloseAfter(QPointer<QWidget> modal, int timeoutMs) {
  QTimer::singleShot(timeoutMs, qApp, [modal] {
    if (!modal || !modal->isVisible()) return;
    ADD_FAILURE() << "a modal window was left open; closed by the test";
    modal->close();
  });
}

// Polls from the event loop for the modal window, acts once, then deletes itself.
class ModalWaiter : public QObject {
 public:
  ModalWaiter(std::function<void(QWidget&)> act, int timeoutMs)
      : QObject(qApp), act_(std::move(act)), timeoutMs_(timeoutMs) {
    waited_.start();
    connect(&timer_, &QTimer::timeout, this, &ModalWaiter::Poll);
    timer_.start(kPollMs);
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (waited_.elapsed() > timeoutMs_) {
        ADD_FAILURE() << "no modal window appeared";
        Finish();
      }
      return;
    }
    timer_.stop();
    CloseAfter(modal, timeoutMs_);
    // As on a desktop, the new window is the active one and its focus widget has the keyboard.
    // (qWaitForWindowActive would not do: a dialog counts as active while its parent window is.)
    const QPointer<QWidget> guarded(modal);
    modal->activateWindow();
    if (!QTest::qWaitFor([&] { return !guarded || QApplication::activeWindow() == guarded; }, timeoutMs_))
      ADD_FAILURE() << "the modal window did not become active";
    if (guarded) act_(*guarded);
    Finish();
  }
  void Finish() {
    timer_.stop();
    deleteLater();
  }

  std::function<void(QWidget&)> act_;
  int timeoutMs_;
  QElapsedTimer waited_;
  QTimer timer_;
};

}  // namespace

void WhenModal(std::function<void(QWidget& modal)> act, int timeoutMs) {
  new ModalWaiter(std::move(act), timeoutMs);
}

void TypeInto(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Delete);
  for (const QChar ch : text) {
    // QTest maps only ASCII to keys; other characters arrive as text, as from a keyboard layout.
    if (ch.unicode() > 0x20 && ch.unicode() < 0x7F)
      QTest::keyClick(&edit, char(ch.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  if (QCompleter* completer = edit.completer(); completer && completer->popup()->isVisible())
    completer->popup()->hide();
}

QLineEdit* FileNameEdit(QWidget& dialog) { return dialog.findChild<QLineEdit*>("fileNameEdit"); }

void ChooseFile(QWidget& dialog, const QString& name) {
  QLineEdit* edit = FileNameEdit(dialog);
  ASSERT_NE(edit, nullptr);
  TypeInto(*edit, name);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace testing_support
