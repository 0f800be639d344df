// The operator's input while a command runs: it is thrown away, never kept for later. A click or a key
// that waited for a run and acted after it would start the same script again, and a correction applied
// twice is corrupted data. Painting, exposure, moves, closes and the window manager's messages are not
// input here and are served as usual; a box or dialog that the command opens takes its own input.
#pragma once

class QEvent;
class QObject;

namespace input_gate {

// Whether `event` is the operator's input: a press or release of a mouse button or a key, the wheel, a
// touch or a tablet, a context-menu request.
bool IsOperatorInput(const QEvent& event);

// Whether input for `receiver` (a widget or a window) goes to the box, dialog or popup that is open on
// top of everything, which a command waits on.
bool ForOpenBox(const QObject* receiver);

// Throws away the input that reached the program but has not been delivered yet: what the window system
// holds for it up to now is fetched and delivered, to be dropped. The caller makes sure input is being
// dropped meanwhile (a command is still under way).
void DiscardPending();

}  // namespace input_gate
