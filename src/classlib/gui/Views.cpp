#include "classlib/gui/Views.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "classlib/gui/HandlerHost.h"

namespace views {

namespace {

std::vector<View*>& Dirty() {
  static std::vector<View*> dirty;
  return dirty;
}

void SyncAll() {
  auto dirty = std::move(Dirty());
  Dirty().clear();
  for (View* view : dirty) {
    view->dirty = false;
    view->Sync();
  }
}

void Forget(View* view) {
  auto& dirty = Dirty();
  dirty.erase(std::remove(dirty.begin(), dirty.end(), view), dirty.end());
}

// Whether bold text in `font` must be overstruck to look bold: a bitmap font (such as "MS Sans Serif")
// has no bold strike, and the font engine draws its bold exactly as its regular weight.
bool NeedsOverstrike(const QFont& font) {
  if (!font.bold()) return false;
  static QHash<QString, bool> known;  // by font key: drawing the test text on every paint would be waste
  const auto found = known.constFind(font.key());
  if (found != known.constEnd()) return *found;
  auto render = [](const QFont& f) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Ш"));
    return image;
  };
  QFont regular = font;
  regular.setBold(false);
  const bool same = render(font) == render(regular);
  known.insert(font.key(), same);
  return same;
}

}  // namespace

View::~View() {
  if (control_) control_->SetView(nullptr);
  Forget(this);
}

void View::ModelDestroyed() {
  control_ = nullptr;
  Forget(this);
}

void View::ModelChanged() {
  if (dirty) return;
  dirty = true;
  if (Dirty().empty() && QCoreApplication::instance())
    QTimer::singleShot(0, QCoreApplication::instance(), [] { SyncAll(); });
  Dirty().push_back(this);
}

void PaintPending() {
  SyncAll();
  // Painting and the window manager's messages only; clicks, keys and closes wait for the routine.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QStyle* ControlStyle() {
  static QStyle* style = [] {
    QStyle* classic = QStyleFactory::create("Windows");
    if (!classic) return QApplication::style();
    classic->setParent(QCoreApplication::instance());
    return classic;
  }();
  return style;
}

LabelView::LabelView(TLabel& model, QWidget* parent, bool autoSize)
    : QLabel(parent), View(model), model_(model), autoSize_(autoSize) {
  setStyle(ControlStyle());
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  Sync();
}
LabelView::~LabelView() = default;
void LabelView::Sync() {
  const QString caption = win1251::ToDisplay(model_.Caption());
  if (caption != text()) {
    setText(caption);
    if (autoSize_) {
      const QFontMetrics metrics = fontMetrics();
      resize(metrics.horizontalAdvance(caption), metrics.height());
    }
  }
  setVisible(model_.Visible());
}

EditView::EditView(TLabeledEdit& model, QWidget* parent) : QLineEdit(parent), View(model), model_(model) {
  setStyle(ControlStyle());
  Sync();
}
EditView::~EditView() = default;
void EditView::Sync() {
  // The path is the program's Windows-1251 text, whatever the file system's names are.
  const QString shown = win1251::ToDisplay(model_.Text());
  if (shown != text()) {
    setText(shown);
    setCursorPosition(0);  // a long path shows its beginning, the drive or root
  }
  setVisible(model_.Visible());
}

ProgressView::ProgressView(TProgressBar& model, QWidget* parent)
    : QProgressBar(parent), View(model), model_(model) {
  setStyle(ControlStyle());
  setOrientation(Qt::Horizontal);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
  Sync();
}
ProgressView::~ProgressView() = default;
void ProgressView::Sync() {
  // A range of 0..0 would turn QProgressBar into its busy animation; an empty bar is what it means.
  if (model_.Max() == model_.Min())
    setRange(model_.Min(), model_.Min() + 1);
  else
    setRange(model_.Min(), model_.Max());
  setValue(model_.Position());
  setVisible(model_.Visible());
}

void ProgressView::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_ProgressBarGroove, option);
  const QRect inside = rect().adjusted(2, 2, -2, -2);
  const qint64 span = qint64(maximum()) - minimum();
  if (inside.isEmpty() || span <= 0) return;
  const int filled = int(qint64(inside.width()) * (qint64(value()) - minimum()) / span);
  const int block = std::max(1, inside.height() * 2 / 3);
  constexpr int kGap = 2;
  const QColor fill =
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
  for (int x = 0; x < filled; x += block + kGap)
    painter.fillRect(
        QRect(inside.left() + x, inside.top(), std::min(block, inside.width() - x), inside.height()), fill);
}

ButtonView::ButtonView(TButton& model, QWidget* parent) : QPushButton(parent), View(model), model_(model) {
  setStyle(ControlStyle());
  // A plain window has no default button: Enter presses only the focused one.
  setAutoDefault(false);
  setDefault(false);
  QObject::connect(this, &QPushButton::clicked, this,
                   [this] { HandlerHost::Current().DispatchInput([this] { model_.Click(); }); });
  Sync();
}
ButtonView::~ButtonView() = default;
void ButtonView::Sync() {
  setText(win1251::ToDisplay(model_.Caption()));
  if (const auto* bitBtn = dynamic_cast<const TBitBtn*>(&model_)) {
    if (bitBtn->Glyph() != glyph_) LoadGlyph(bitBtn->Glyph());
    QFont bold;  // only the weight is set, the rest follows the window's font
    bold.setBold(true);
    setFont(bitBtn->Bold() ? bold : QFont());
  }
  setVisible(model_.Visible());
}

void ButtonView::LoadGlyph(const AnsiString& glyph) {
  glyph_ = glyph;
  enabled_ = disabled_ = QImage();
  if (glyph.empty()) return;
  QImage strip(QString::fromStdString(glyph));
  if (strip.isNull() || strip.height() == 0) return;
  strip = strip.convertToFormat(QImage::Format_ARGB32);
  // The bitmap's own convention: the colour of its bottom-left pixel stands for "no paint".
  const QRgb transparent = strip.pixel(0, strip.height() - 1);
  for (int y = 0; y < strip.height(); ++y)
    for (int x = 0; x < strip.width(); ++x)
      if (strip.pixel(x, y) == transparent) strip.setPixel(x, y, qRgba(0, 0, 0, 0));
  // Square images side by side: the first for an enabled button, the second (when there is one) for a
  // disabled one.
  const int side = strip.height();
  enabled_ = strip.copy(0, 0, side, side);
  disabled_ = strip.width() >= 2 * side ? strip.copy(side, 0, side, side) : enabled_;
  update();
}

void ButtonView::keyPressEvent(QKeyEvent* event) {
  // Without a default button Qt lets Enter pass the focused button by; here it presses it. Once per
  // press: a held key's repeats are not further clicks.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

int ButtonView::CaptionWidth() const {
  if (text().isEmpty()) return 0;
  return fontMetrics().horizontalAdvance(text()) + (NeedsOverstrike(font()) ? 1 : 0);
}

void ButtonView::paintEvent(QPaintEvent* event) {
  if (enabled_.isNull()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // The style draws the bevel and the focus frame; the picture and caption are placed here.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  QRect area = rect();
  if (isDown())
    area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                   style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
  const QImage& picture = isEnabled() ? enabled_ : disabled_;
  const bool overstrike = NeedsOverstrike(font());
  const int captionWidth = CaptionWidth();
  const int pairWidth = picture.width() + (caption.isEmpty() ? 0 : kGlyphSpacing + captionWidth);
  const int left = area.left() + (area.width() - pairWidth) / 2;
  painter.drawImage(QPoint(left, area.top() + (area.height() - picture.height()) / 2), picture);
  if (caption.isEmpty()) return;
  const QRect captionRect(left + picture.width() + kGlyphSpacing, area.top(), captionWidth, area.height());
  style()->drawItemText(&painter, captionRect, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        caption, QPalette::ButtonText);
  if (overstrike)
    style()->drawItemText(&painter, captionRect.translated(1, 0), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), caption, QPalette::ButtonText);
}

}  // namespace views
