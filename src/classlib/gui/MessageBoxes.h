// The Qt side of the program's boxes: the window's own message box and the application's error display.
#pragma once

#include "classlib/Win1251.h"

class QDialog;

namespace boxes {

// Makes ShowMessageBox / ShowErrorBox show real, modal Qt boxes.
void InstallQtPresenter();

// The window's message box for `text`, built but not shown (for the presenter and for tests of its
// look): caption `caption`, no icon, the text in the message font wrapping at word boundaries within
// half the screen's width (a word longer than that is broken), one "OK" button centred below it that
// Enter and Esc both press, a fixed frame, sized to its text and centred on the screen. It is never
// larger than the screen's available area: a text taller than the room left scrolls, and OK stays on
// the screen. The caller owns it; exec() shows it modally.
QDialog* MakeMessageBox(const AnsiString& caption, const AnsiString& text);

// The object name of the box's text, a QLabel, for tests.
inline constexpr const char* kMessageTextName = "messageText";

}  // namespace boxes
