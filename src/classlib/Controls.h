// The state of the class library's controls, kept apart from Qt so that the routines driving them need
// no widgets. A view (ControlView) paints that state; it is told of every change but decides itself when
// to paint, so a model may change far more often than the screen is drawn.
#pragma once

#include <functional>

#include "classlib/Win1251.h"

// The root of everything a handler can be told it was sent by.
class TObject {
 public:
  virtual ~TObject() = default;
};

class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual void ModelChanged() = 0;
  // The model is being destroyed: the view must not touch it again. Views may outlive their models
  // (a window's widgets are deleted by its base class, after the window's own members).
  virtual void ModelDestroyed() = 0;
};

class TControl : public TObject {
 public:
  TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  ~TControl() override {
    if (view_) view_->ModelDestroyed();
  }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void SetView(ControlView* view) { view_ = view; }

 protected:
  void Changed() {
    if (view_) view_->ModelChanged();
  }

 private:
  bool visible_ = true;
  ControlView* view_ = nullptr;
};

class TLabel : public TControl {
 public:
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(AnsiString caption);

 private:
  AnsiString caption_;
};

// Its text is a file path or other native bytes; the view decides how to show them.
class TLabeledEdit : public TControl {
 public:
  const AnsiString& Text() const { return text_; }
  void SetText(AnsiString text);

 private:
  AnsiString text_;
};

// The position always lies within Min..Max; lowering Max below it pulls it along. A maximum equal to the
// minimum (0 of 0) is a valid, empty bar.
class TProgressBar : public TControl {
 public:
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int Step() const { return step_; }
  void SetMin(int min);
  void SetMax(int max);
  void SetPosition(int position);
  void SetStep(int step);
  // Advances by Step, stopping at Max.
  void StepIt();

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 10;
};

// A push button. OnClick runs when the view reports a click (or Click() is called) and is given the
// button as the sender.
class TButton : public TControl {
 public:
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(AnsiString caption);
  std::function<void(TObject* sender)> OnClick;
  void Click() {
    if (OnClick) OnClick(this);
  }

 private:
  AnsiString caption_;
};

// A push button with a picture left of its caption: a 32 x 16 strip of two 16 x 16 images (enabled,
// disabled) whose bottom-left pixel's colour is transparent.
class TBitBtn : public TButton {
 public:
  const AnsiString& Glyph() const { return glyph_; }  // resource name of the picture
  void SetGlyph(AnsiString glyph) {
    glyph_ = std::move(glyph);
    Changed();
  }
  bool Bold() const { return bold_; }
  void SetBold(bool bold) {
    bold_ = bold;
    Changed();
  }

 private:
  AnsiString glyph_;
  bool bold_ = false;
};
