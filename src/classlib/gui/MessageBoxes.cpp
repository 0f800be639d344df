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
#include <vector>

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
// The width the standard box's own label wraps at, at most: its look stays as it was.
constexpr int kStandardBoxTextWidth = 500;

constexpr QChar kNoBreakSpace(0x00A0);
constexpr QChar kWordJoiner(0x2060);

bool IsLineBreak(QChar c) { return c == '\r' || c == '\n' || c == QChar::LineSeparator; }

// Marks in `whole` the runs of `text` that stay on one line: each of `runs` wherever it appears, a quoted
// name holding a slash (the engine quotes file names so, blanks and all), and any word holding one; each
// with what is written on to it ("папка:", "(sudo ... firebird)").
void MarkRuns(const QString& text, const QStringList& runs, std::vector<bool>& whole) {
  const auto attached = [&](qsizetype i) { return text[i] != ' ' && !IsLineBreak(text[i]); };
  const auto mark = [&](qsizetype from, qsizetype to) {
    while (from > 0 && attached(from - 1)) --from;
    while (to < text.size() && attached(to)) ++to;
    std::fill(whole.begin() + from, whole.begin() + to, true);
  };
  for (const QString& run : runs)
    if (!run.isEmpty())
      for (qsizetype at = text.indexOf(run); at >= 0; at = text.indexOf(run, at + run.size()))
        mark(at, at + run.size());
  const auto isPathChar = [](QChar c) { return c == '/' || c == '\\'; };
  for (qsizetype open = text.indexOf('"'); open >= 0;) {
    qsizetype close = open + 1;
    bool path = false;
    while (close < text.size() && text[close] != '"' && !IsLineBreak(text[close]))
      path |= isPathChar(text[close++]);
    if (close == text.size() || text[close] != '"') {
      open = text.indexOf('"', close);
      continue;
    }
    if (path) mark(open, close + 1);
    open = text.indexOf('"', close + 1);
  }
  for (qsizetype begin = 0; begin < text.size();) {
    qsizetype end = begin;
    bool path = false;
    while (end < text.size() && attached(end)) path |= isPathChar(text[end++]);
    if (path) mark(begin, end);
    begin = end + 1;
  }
}

// `text` as the line breaker is to see it, and the runs in it that stay whole, as laid out: within such a
// run a blank is a no-break space and a word joiner stands between characters (Qt would break after a
// slash or a hyphen), so only the prose outside offers places to break.
struct WithWholeRuns {
  WithWholeRuns(const QString& given, const QStringList& wholeRuns) {
    std::vector<bool> whole(std::size_t(given.size()), false);
    MarkRuns(given, wholeRuns, whole);
    text.reserve(given.size());
    for (qsizetype i = 0; i < given.size(); ++i) {
      const bool inRun = whole[std::size_t(i)];
      if (inRun && (i == 0 || !whole[std::size_t(i - 1)])) runs.push_back({text.size(), 0});
      text += inRun && given[i] == ' ' ? kNoBreakSpace : given[i];
      if (inRun && i + 1 < given.size() && whole[std::size_t(i + 1)] && !given[i].isHighSurrogate())
        text += kWordJoiner;
      if (inRun) runs.back().second = text.size() - runs.back().first;
    }
  }
  QString text;
  std::vector<std::pair<qsizetype, qsizetype>> runs;  // where each starts, and its length
};

// The body: plain text wrapped at the blanks of its prose within `maxWidth`, as narrow as its longest
// line, a path or a command on one line (WithWholeRuns): a run wider than `maxWidth` widens the lines to
// its width, up to `room`, and only a run wider than that is broken, anywhere. QLabel's own word wrap
// picks its width by a heuristic, breaks a path after each slash and lets a long word overflow, so the
// lines are laid out here. The label's text stays the text, for assistive tools and tests.
class MessageText : public QLabel {
 public:
  MessageText(const QString& text, int maxWidth, QWidget* parent, const QStringList& runs = {}, int room = 0)
      : QLabel(parent) {
    setObjectName(kMessageTextName);
    setTextFormat(Qt::PlainText);
    setText(text);
    const WithWholeRuns laidOut(text, runs);
    QString shown = laidOut.text;
    const QFontMetricsF metrics(font());
    for (const auto& [at, length] : laidOut.runs)
      maxWidth = std::max(maxWidth,
                          std::min(room, int(std::ceil(metrics.horizontalAdvance(shown.mid(at, length))))));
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

  QStringList Lines() const {
    QStringList lines;
    const QString laidOut = layout_.text();
    for (int i = 0; i < layout_.lineCount(); ++i) {
      const QTextLine line = layout_.lineAt(i);
      QString text = laidOut.mid(line.textStart(), line.textLength());
      text.remove(kWordJoiner);
      text.replace(kNoBreakSpace, QChar(' '));
      text.remove(QChar::LineSeparator);
      lines << text.trimmed();
    }
    return lines;
  }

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

void KeepRunsWhole(QMessageBox& box, const QStringList& runs) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label || !box.layout()) return;
  const QScreen* screen = BoxScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1280;
  // The standard box keeps itself within the screen's width on a screen of up to 1024 pixels, and within
  // the lesser of the width less 480 and 1000 on a wider one: a run may widen the text only so far that
  // the icon and the margins still fit beside it.
  const int boxLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  const int wrap = std::min(screenWidth / 2, kStandardBoxTextWidth);
  QWidget* text = new MessageText(label->text(), wrap, &box, runs, boxLimit);
  delete box.layout()->replaceWidget(label, text);
  box.layout()->activate();
  const int beside = box.layout()->totalMinimumSize().width() - text->width();
  if (text->width() + beside > boxLimit) {
    QWidget* narrower = new MessageText(label->text(), wrap, &box, runs, std::max(wrap, boxLimit - beside));
    delete box.layout()->replaceWidget(text, narrower);
    delete text;
  }
  // The box's own label stays, hidden, with the text: it is what the box copies for Ctrl+C.
  label->hide();
}

QStringList TextLines(const QWidget& box) {
  const auto* text = dynamic_cast<const MessageText*>(box.findChild<QLabel*>(kMessageTextName));
  return text ? text->Lines() : QStringList();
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
      KeepRunsWhole(box);
      box.exec();
      return;
    }
    std::unique_ptr<QDialog> box(MakeMessageBox(request.caption, request.text));
    box->exec();
  });
}

}  // namespace boxes
