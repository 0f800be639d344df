// How long a run waits for the statement under way once the program has been asked to end.
#pragma once

#include <chrono>

namespace grace {

// A desktop's session manager gives a program about 10 s to end before it kills it (GNOME and KDE wait
// that long; systemd's stop timeout defaults to 90 s, and is the generous case). The wait for the
// statement, the cancel and the close handler must all fit in that, with room for the log's flush.
//
// A statement that ends within this time completes and commits as usual.
inline constexpr std::chrono::milliseconds kStatement{5000};
// Then the server is asked to cancel the statement; a server that answers does so at once. If it does
// not within this time (it is frozen, or the link is dead), the connection is dropped on our side.
inline constexpr std::chrono::milliseconds kCancel{2000};
// Dropping the connection wakes a client blocked on it at once; this is a last bound, after which the
// work is left behind: its thread finishes it on its own, and the program does not wait for it.
inline constexpr std::chrono::milliseconds kAbort{1000};

// The three together, as a grace watch takes them; a test gives it shorter ones.
struct Periods {
  std::chrono::milliseconds statement = kStatement;
  std::chrono::milliseconds cancel = kCancel;
  std::chrono::milliseconds abort = kAbort;
};

}  // namespace grace
