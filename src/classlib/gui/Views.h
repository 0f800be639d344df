// Qt views of the control models. A view paints its model's state; it is told of each change at once
// but copies the state into its widget only when the screen is next brought up to date: when the event
// loop next runs, or when a routine asks for painting with PaintPending.
//
// Every view is drawn in the classic style (ControlStyle), whatever the desktop's style: it is the one
// that draws a progress bar in blocks and fits the window's pixel layout.
#pragma once

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "classlib/Controls.h"

class QStyle;

namespace views {

// Brings every changed view up to date and lets the window system paint, without letting user input or
// anything else through.
void PaintPending();

// The style the window's controls are drawn in; owned by the application.
QStyle* ControlStyle();

// Attaches itself to its model for as long as both live, whichever goes first.
class View : public ControlView {
 public:
  explicit View(TControl& model) : control_(&model) { model.SetView(this); }
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  void ModelChanged() override;
  void ModelDestroyed() override;
  // Copies the model's state into the widget; called only while the model lives.
  virtual void Sync() = 0;
  bool dirty = false;

 private:
  TControl* control_;
};

// One line of text at the top-left of its place. With auto-size it takes the size of its text whenever
// the text changes, growing or shrinking to the right of its left edge; until then it keeps the size it
// was given.
class LabelView : public QLabel, public View {
 public:
  LabelView(TLabel& model, QWidget* parent, bool autoSize = false);
  ~LabelView() override;
  void Sync() override;

 private:
  TLabel& model_;
  bool autoSize_;
};

// The edit of a TLabeledEdit; the attached label is a plain QLabel made by the form. The text is a file
// path, shown the way the file system names it, from its beginning.
class EditView : public QLineEdit, public View {
 public:
  EditView(TLabeledEdit& model, QWidget* parent);
  ~EditView() override;
  void Sync() override;

 private:
  TLabeledEdit& model_;
};

// A bar drawn in blocks, without a percentage; never Qt's busy animation.
class ProgressView : public QProgressBar, public View {
 public:
  ProgressView(TProgressBar& model, QWidget* parent);
  ~ProgressView() override;
  void Sync() override;

 protected:
  // The style's groove, then the filled part as blocks two thirds of the inside's height wide, 2 pixels
  // apart; the last block is drawn whole (as far as the inside reaches) once the fill enters it.
  void paintEvent(QPaintEvent* event) override;

 private:
  TProgressBar& model_;
};

// A push button; for a TBitBtn with a glyph, the picture stands left of the caption, 4 pixels apart, the
// pair centred on the button.
class ButtonView : public QPushButton, public View {
 public:
  ButtonView(TButton& model, QWidget* parent);
  ~ButtonView() override;
  void Sync() override;

  // The glyph's two images with the transparent colour applied; null for a plain button.
  const QImage& EnabledPicture() const { return enabled_; }
  const QImage& DisabledPicture() const { return disabled_; }
  // The width the caption is drawn in (a bitmap font's bold is overstruck, one pixel wider).
  int CaptionWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Return and the keypad's Enter press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LoadGlyph(const AnsiString& glyph);

  TButton& model_;
  AnsiString glyph_;
  QImage enabled_;
  QImage disabled_;
};

// The pixels between a glyph picture and its caption.
inline constexpr int kGlyphSpacing = 4;

}  // namespace views
