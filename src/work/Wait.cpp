#include "work/Wait.h"

#include <chrono>
#include <mutex>

#include "classlib/Waiting.h"

namespace work {

namespace {
// A frame without a window: about 60 a second.
constexpr std::chrono::milliseconds kPlainFrame{16};
}  // namespace

std::function<void()> WakeOfTheCurrentWait() { return waiting::Current().wake; }

void Wait(Ticket& ticket, GraceWatch* watch, const std::function<void()>& frame, Events events) {
  const auto over = [&] { return ticket.Finished() || (watch && watch->LeftBehind()); };
  const auto step = [&] {
    if (frame) frame();
    if (watch) watch->Check();
  };
  const waiting::Waiter& waiter = waiting::Current();
  if (events == Events::Deliver && waiter.until) {
    waiter.until(over, step);
    return;
  }
  // Held here: the watch may drop the ticket meanwhile.
  const std::shared_ptr<Piece> piece = ticket.piece();
  if (!piece) return;
  while (!over()) {
    step();
    std::unique_lock lock(piece->mutex);
    piece->doneChanged.wait_for(lock, kPlainFrame, [&] { return piece->done.load(); });
  }
  step();
}

}  // namespace work
