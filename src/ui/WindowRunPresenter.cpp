#include "ui/WindowRunPresenter.h"

#include "classlib/gui/KeepAlive.h"
#include "classlib/gui/Views.h"
#include "work/Wait.h"

void WindowRunPresenter::Paint() {
  // While waiting, the frame that follows this step paints it, with every other step of the frame.
  if (!keep_alive::Waiting()) views::PaintPending();
}

void WindowRunPresenter::WaitUntil(work::Ticket& ticket, GraceWatch& watch,
                                   const std::function<void()>& frame) {
  // What the run set up before its first statement (the label made visible, the bar reset) is on screen
  // before that statement starts.
  views::PaintPending();
  // The application object installed keep_alive as the wait.
  work::Wait(ticket, &watch, frame);
}
