// What a script run needs of the window it is shown in. The run's model changes (label, bar, log) are
// its own; the window paints them and keeps itself alive while statements execute elsewhere. Every call
// comes on the window's thread.
#pragma once

#include <functional>

#include "work/GraceWatch.h"
#include "work/Ticket.h"

class RunPresenter {
 public:
  virtual ~RunPresenter() = default;

  // Has the window carry out its pending painting at once. While WaitUntil waits, the next frame paints
  // instead, so a run may ask after every statement at little cost.
  virtual void Paint() = 0;

  // Returns once the ticket's work has finished or `watch` has left it behind, in the one wait
  // (work::Wait). It first paints what is pending; meanwhile the window paints, answers the window
  // system and takes no input, and `frame()` is called about once per display frame, and once more at
  // the end, so that what the work did last is applied while the window still paints by frames.
  virtual void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) = 0;
};
