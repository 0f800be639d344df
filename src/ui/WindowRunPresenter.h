// How the main window shows a script run: it paints at once when asked between statements, and keeps
// itself alive, painting once per display frame, while statements execute on their own thread.
#pragma once

#include "script/RunPresenter.h"

class WindowRunPresenter : public RunPresenter {
 public:
  void Paint() override;
  void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) override;
};
