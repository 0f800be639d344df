// Qt views of the control models. A view paints its model's state; it is told of each change at once
// but copies the state into its widget only when the screen is next brought up to date: when the event
// loop next runs, or when a long routine asks for painting with PaintPending.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "classlib/Controls.h"

namespace views {

// Brings every changed view up to date and lets the window system paint, without letting user input or
// anything else through. Unless `force` is set this happens at most once per screen frame, so a routine
// may call it after every small step at little cost.
void PaintPending(bool force = false);

class View : public ControlView {
 public:
  void ModelChanged() override;
  virtual void Sync() = 0;
  bool dirty = false;
};

class LabelView : public QLabel, public View {
 public:
  LabelView(TLabel& model, QWidget* parent);
  ~LabelView() override;
  void Sync() override;

 private:
  TLabel& model_;
};

// The edit of a TLabeledEdit; the attached label is a plain QLabel made by the form. The text is a file
// path, shown the way the file system names it.
class EditView : public QLineEdit, public View {
 public:
  EditView(TLabeledEdit& model, QWidget* parent);
  ~EditView() override;
  void Sync() override;

 private:
  TLabeledEdit& model_;
};

class ProgressView : public QProgressBar, public View {
 public:
  ProgressView(TProgressBar& model, QWidget* parent);
  ~ProgressView() override;
  void Sync() override;

 private:
  TProgressBar& model_;
};

class ButtonView : public QPushButton, public View {
 public:
  ButtonView(TButton& model, QWidget* parent);
  ~ButtonView() override;
  void Sync() override;

 private:
  TButton& model_;
};

}  // namespace views
