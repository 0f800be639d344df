// The Qt side of the program's boxes: the window's own message box and the application's error display.
#pragma once

#include <QStringList>

#include "classlib/Win1251.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace boxes {

// Makes ShowMessageBox / ShowErrorBox show real, modal Qt boxes.
void InstallQtPresenter();

// The window's message box for `text`, built but not shown (for the presenter and for tests of its
// look): caption `caption`, no icon, the text in the message font wrapping at the blanks of its prose
// within half the screen's width (a word longer than that is broken; a path stays on one line, as
// KeepRunsWhole tells), one "OK" button centred below it that
// Enter and Esc both press, a fixed frame, sized to its text and centred on the screen. It is never
// larger than the screen's available area: a text taller than the room left scrolls, and OK stays on
// the screen. The caller owns it; exec() shows it modally.
QDialog* MakeMessageBox(const AnsiString& caption, const AnsiString& text);

// Lays the text of a standard box (the error display, the launcher's boxes) out as the window's message
// box lays its own, within half the screen and at most 500 pixels: lines break only at the blanks of the
// prose. A path or a command stays on one line: a quoted name holding a slash, as the engine quotes a
// file, any word holding a slash, and each of `runs` (a folder's name with blanks, a command), wherever it
// appears, with what is written on to it; a run wider than the lines widens them as far as the box may
// grow on the screen, and only one wider than that is broken. Called once the box has its text, before it
// shows; the box's own label stays, hidden, for what it copies.
void KeepRunsWhole(QMessageBox& box, const QStringList& runs = {});

// The object name of the box's text, a QLabel whose text() is the text as given, for tests.
inline constexpr const char* kMessageTextName = "messageText";

// The lines of `box`'s text (MakeMessageBox, KeepRunsWhole) as they are laid out, each without the
// blanks at its ends; empty for another box. For tests.
QStringList TextLines(const QWidget& box);

}  // namespace boxes
