#include "classlib/gui/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "classlib/ClassLibraryTexts.h"
#include "classlib/Dialogs.h"
#include "classlib/Termination.h"
#include "classlib/gui/FramePlacement.h"
#include "classlib/gui/HandlerHost.h"
#include "classlib/gui/InputGate.h"
#include "classlib/gui/Views.h"

namespace boxes {

namespace {

constexpr int kMargin = 12;
constexpr int kSpacing = 12;
constexpr int kButtonMinWidth = 75;

// The body: plain text wrapped at word boundaries within a width, as narrow as its longest line.
// QLabel's own word wrap picks its width by a heuristic and lets a long word overflow, so the lines are
// laid out here.
class MessageText : public QLabel {
 public:
  MessageText(const QString& text, int maxWidth, QWidget* parent) : QLabel(parent) {
    setObjectName(kMessageTextName);
    setTextFormat(Qt::PlainText);
    setText(text);
    QString shown = text;
    // CR LF, CR and LF each end a line.
    shown.replace(QStringLiteral("\r\n"), QChar(QChar::LineSeparator));
    shown.replace(QChar('\r'), QChar(QChar::LineSeparator));
    shown.replace(QChar('\n'), QChar(QChar::LineSeparator));
    layout_.setText(shown);
    layout_.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    const int lineHeight = fontMetrics().height();
    qreal widest = 0;
    int y = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
      line.setLineWidth(maxWidth);
      line.setPosition(QPointF(0, y));
      y += lineHeight;
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout_.endLayout();
    size_ = QSize(std::min(maxWidth, int(std::ceil(widest))), std::max(y, lineHeight));
    setFixedSize(size_);
  }

  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Only the lines in view: a statement of a megabyte has tens of thousands.
    layout_.draw(&painter, QPointF(0, 0), {}, event->rect());
  }

 private:
  QTextLayout layout_;
  QSize size_;
};

// Enter presses the default button already; Esc presses it too, instead of rejecting. The box is
// centred by its inside, frame included, as the main window is: when it is made, again when it is shown,
// and whenever the window manager reports a new frame for it. It never grows past the screen's
// available area: a text taller than the room left beside the frame and the button scrolls (a failing
// statement of a megabyte made a box 32,767 pixels tall, its OK far off the screen).
class MessageDialog : public QDialog {
 public:
  MessageDialog()
      : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    FollowFrame(*this, [this] { Centre(); });
  }
  QPushButton* ok = nullptr;
  QScrollArea* scroll = nullptr;
  QWidget* text = nullptr;
  QRect screenRect;
  QRect available;  // the screen without the desktop's panels

  void Centre() {
    if (!screenRect.isValid()) return;
    const std::optional<QMargins> frame = placement_.Due(*this);
    if (!frame) return;
    FitHeight(*frame);
    QRect outer = CentredInside(size().grownBy(*frame), *frame, screenRect).marginsAdded(*frame);
    // Centred on the screen, and moved off a panel the centre would put it on.
    if (available.isValid()) {
      outer.moveBottom(std::min(outer.bottom(), available.bottom()));
      outer.moveTop(std::max(outer.top(), available.top()));
      outer.moveRight(std::min(outer.right(), available.right()));
      outer.moveLeft(std::max(outer.left(), available.left()));
    }
    setGeometry(outer.marginsRemoved(*frame));
    placement_.Placed(*this);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && ok) {
      ok->click();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
  // Gives the text all its height, or, where the box with `frame` round it would pass the available
  // area, the height that is left and a scroll bar beside it.
  void FitHeight(const QMargins& frame) {
    if (!scroll || !available.isValid()) return;
    const int rest = height() - scroll->height();  // margins, spacing and the button
    const int room = available.height() - frame.top() - frame.bottom() - rest;
    const bool scrolls = text->height() > room;
    const int lineHeight = text->fontMetrics().height();
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setSingleStep(lineHeight);
    scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Whole lines in view.
    scroll->setFixedSize(text->width() + (scrolls ? bar->sizeHint().width() : 0),
                         scrolls ? std::max(room - room % lineHeight, lineHeight) : text->height());
    layout()->activate();
    adjustSize();
  }

  FramePlacement placement_;
};

const QScreen* BoxScreen() {
  if (const QWidget* active = QApplication::activeWindow())
    if (const QScreen* screen = active->screen()) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace

QDialog* MakeMessageBox(const AnsiString& caption, const AnsiString& text) {
  auto* box = new MessageDialog;
  box->setWindowTitle(win1251::ToDisplay(caption));
  box->setWindowModality(Qt::ApplicationModal);
  box->setStyle(views::ControlStyle());
  box->setFont(QApplication::font("QMessageBox"));
  const QScreen* screen = BoxScreen();
  const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);

  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(kSpacing);
  // The text in a part that scrolls once it is taller than the screen leaves room for: it looks like
  // the text alone, and takes no focus, which stays on OK.
  box->scroll = new QScrollArea(box);
  box->scroll->setFrameShape(QFrame::NoFrame);
  box->scroll->setFocusPolicy(Qt::NoFocus);
  box->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->scroll->viewport()->setAutoFillBackground(false);
  box->text = new MessageText(win1251::ToDisplay(text), screenRect.width() / 2, box);
  box->scroll->setWidget(box->text);
  box->text->setAutoFillBackground(false);  // setWidget turns it on
  box->scroll->setFixedSize(box->text->size());
  layout->addWidget(box->scroll);

  box->ok = new QPushButton(win1251::ToDisplay(classlib_texts::kOk), box);
  box->ok->setStyle(views::ControlStyle());
  box->ok->setDefault(true);
  box->ok->setAutoDefault(true);
  box->ok->setMinimumWidth(kButtonMinWidth);
  QObject::connect(box->ok, &QPushButton::clicked, box, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(box->ok);
  row->addStretch();
  layout->addLayout(row);
  // A fixed frame of exactly the size the text needs.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  box->adjustSize();
  box->screenRect = screenRect;
  box->available = screen ? screen->availableGeometry() : screenRect;
  box->Centre();
  return box;
}

void InstallQtPresenter() {
  SetBoxPresenter([](const BoxRequest& request) {
    // Shown by a command: what the operator typed or clicked before the box was there is thrown away,
    // not taken as an answer to a box not yet read.
    if (HandlerHost::Current().Busy()) input_gate::DiscardPending();
    // After a termination request nobody may be left to press OK. Looked at after the wait above, which
    // serves a request that comes meanwhile while no box is open yet to close.
    if (TerminationRequested()) return;
    if (request.kind == BoxRequest::Kind::Error) {
      QMessageBox box(QMessageBox::Critical, win1251::ToDisplay(request.caption),
                      win1251::ToDisplay(request.text), QMessageBox::Ok);
      box.setTextFormat(Qt::PlainText);  // an engine's message may hold "<"
      box.exec();
      return;
    }
    std::unique_ptr<QDialog> box(MakeMessageBox(request.caption, request.text));
    box->exec();
  });
}

}  // namespace boxes
