// The one wait of a caller for a piece of work on a database thread. With events, it is the wait the
// class library's hook provides (classlib/Waiting.h: the window's keep_alive, which keeps the windows
// painting and answering the window system); without a hook, and for a destructor, whose wait must
// deliver no event to a half-destroyed window, it blocks on the piece's condition variable. Either way
// `frame()` is called about once per display frame and once more at the end, and the grace watch is
// checked after each frame.
#pragma once

#include <functional>

#include "work/GraceWatch.h"
#include "work/Ticket.h"

namespace work {

enum class Events { Deliver, None };

// Returns once the ticket's work has finished or `watch` (if given) has left it behind.
void Wait(Ticket& ticket, GraceWatch* watch, const std::function<void()>& frame = {},
          Events events = Events::Deliver);

// What wakes the wait that the caller would wait in now; a piece keeps it from its hand-over.
std::function<void()> WakeOfTheCurrentWait();

}  // namespace work
