// Keeps the program's windows alive while the window's thread waits for work done on another thread:
// they paint, handle exposure and answer the window system; the operator's input meanwhile is the
// application's to drop.
#pragma once

#include <functional>

namespace keep_alive {

// Returns once `finished()` is true, running the event loop meanwhile. `frame()` is
// called once per display frame, and once more at the end; `finished()` is looked at after each frame
// and after each Wake().
void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame);

// Whether the window's thread is inside WaitUntil.
bool Waiting();

// Has the current WaitUntil look at its condition at once. Safe from any thread (a write to a pipe).
void Wake();

}  // namespace keep_alive
