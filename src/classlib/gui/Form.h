// TForm: a top-level window whose controls sit in a client area that scrolls when the window is made
// smaller than they need. Closing runs FormClose; a close asked for while a handler runs is the
// command's (CommandScope.h).
// Its outer size counts the window manager's frame once the frame is known; it is placed at the centre
// of its screen when first shown, and painted in the button-face colour.
#pragma once

#include <QWidget>

#include "classlib/Controls.h"
#include "classlib/gui/FramePlacement.h"

class QScrollArea;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget, public TObject {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  void SetCaption(const AnsiString& caption);
  // The size of the window with its frame. Until the window system reports the frame (and where there
  // is none) the whole size goes to the window's inside.
  void SetOuterSize(int width, int height);
  // The parent of the form's controls; positions are relative to its top-left corner.
  QWidget* ClientArea() const { return client_; }
  // The extent the controls need; the client area scrolls when the window's is smaller.
  void SetClientExtent(int width, int height);
  QScrollArea* ScrollArea() const { return scroll_; }

  // The close handler. Setting Action to caNone, or raising, keeps the window open.
  virtual void FormClose(TObject* Sender, TCloseAction& Action) {}

  // Ends the program on a termination request: the close handler runs as at a close; if it fails the
  // program ends all the same, with status 1, the reason on standard error and then ReportUnwritten.
  // When work was left running on another thread, the process ends here without destroying anything it
  // may still use.
  void Terminate();

  // The desktop session is about to end: the close handler runs now, since the end may come as a kill,
  // but the session may still be cancelled, so the window stays. If the handler fails the program ends
  // as Terminate does then. During a command this is a termination request: the command ends first (a
  // run after its statement), then the program runs the close handler and ends.
  void SessionEnding();

  // Called when the program ends although the close handler failed, after the reason is on standard
  // error: whatever the handler could not keep goes to standard error too.
  virtual void ReportUnwritten() {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Fits the inside to the outer size less the frame, and centres the frame on the screen: at the first
  // show, and again when a window manager reports its frame later. A frame that stays as it was leaves
  // the window where it is, so neither a move nor a resize by the operator is undone.
  void FitToFrame();
  // The close handler as every close runs it. Returns whether the window may close; raises what the
  // handler raises.
  bool RunCloseHandler();

  QScrollArea* scroll_;
  QWidget* client_;
  QSize outerSize_;
  FramePlacement placement_;
};
