#include "classlib/gui/Views.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "classlib/gui/Application.h"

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

constexpr qint64 kFrameMs = 16;

}  // namespace

void View::ModelChanged() {
  if (dirty) return;
  dirty = true;
  if (Dirty().empty() && QCoreApplication::instance())
    QTimer::singleShot(0, QCoreApplication::instance(), [] { SyncAll(); });
  Dirty().push_back(this);
}

void PaintPending(bool force) {
  static QElapsedTimer sinceLastPaint;
  if (!force && sinceLastPaint.isValid() && sinceLastPaint.elapsed() < kFrameMs) return;
  SyncAll();
  // Painting and the window manager's messages only; clicks, keys and closes wait for the routine.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sinceLastPaint.start();
}

LabelView::LabelView(TLabel& model, QWidget* parent) : QLabel(parent), model_(model) {
  model_.SetView(this);
  Sync();
}
LabelView::~LabelView() {
  model_.SetView(nullptr);
  Forget(this);
}
void LabelView::Sync() {
  setText(win1251::ToDisplay(model_.Caption()));
  adjustSize();  // grows to the right from its left edge
  setVisible(model_.Visible());
}

EditView::EditView(TLabeledEdit& model, QWidget* parent) : QLineEdit(parent), model_(model) {
  model_.SetView(this);
  Sync();
}
EditView::~EditView() {
  model_.SetView(nullptr);
  Forget(this);
}
void EditView::Sync() {
  setText(QFile::decodeName(QByteArray::fromStdString(model_.Text())));
  setVisible(model_.Visible());
}

ProgressView::ProgressView(TProgressBar& model, QWidget* parent) : QProgressBar(parent), model_(model) {
  model_.SetView(this);
  Sync();
}
ProgressView::~ProgressView() {
  model_.SetView(nullptr);
  Forget(this);
}
void ProgressView::Sync() {
  // A range of 0..0 would turn QProgressBar into its busy animation; an empty bar is what it means.
  if (model_.Max() == model_.Min())
    setRange(model_.Min(), model_.Min() + 1);
  else
    setRange(model_.Min(), model_.Max());
  setValue(model_.Position());
  setVisible(model_.Visible());
}

ButtonView::ButtonView(TButton& model, QWidget* parent) : QPushButton(parent), model_(model) {
  model_.SetView(this);
  QObject::connect(this, &QPushButton::clicked, this, [this] { Application->Dispatch([this] { model_.Click(); }); });
  Sync();
}
ButtonView::~ButtonView() {
  model_.SetView(nullptr);
  Forget(this);
}
void ButtonView::Sync() {
  setText(win1251::ToDisplay(model_.Caption()));
  setVisible(model_.Visible());
}

}  // namespace views
