// The Qt side of the program's boxes: the window's own message box and the application's error display.
#pragma once

#include "classlib/Win1251.h"

class QDialog;

namespace boxes {

// Makes ShowMessageBox / ShowErrorBox show real, modal Qt boxes.
void InstallQtPresenter();

// The window's message box for `text`, built but not shown (for the presenter and for tests of its
// look): caption the application title, no icon, the text wrapping within half the screen width, one
// OK button centred below that Enter and Esc both press, a fixed frame, centred on the screen.
QDialog* MakeMessageBox(const AnsiString& caption, const AnsiString& text);

}  // namespace boxes
