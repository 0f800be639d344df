// Every box the program shows passes through here, so that tests can answer or record it and no box
// ever waits for a person in a test. The window library installs the presenter that really shows them.
#pragma once

#include <functional>

#include "classlib/Win1251.h"

struct BoxRequest {
  enum class Kind {
    Message,  // the window's own box: text and OK, no icon
    Error,    // the application's error display: the system box with the stop icon
  };
  Kind kind;
  AnsiString caption;
  AnsiString text;
};

using BoxPresenter = std::function<void(const BoxRequest&)>;

// Installs `presenter` and returns the one it replaces.
BoxPresenter SetBoxPresenter(BoxPresenter presenter);

// Shows `text` in the window's message box, captioned with the application title, and returns when it
// is closed.
void ShowMessageBox(const AnsiString& text);
// Shows `text` in the application's error display and returns when it is closed.
void ShowErrorBox(const AnsiString& text);

// Formed once at start from the executable's name; the caption of both boxes.
const AnsiString& ApplicationTitle();
void SetApplicationTitle(AnsiString title);
// The title rule: the folder part up to the last "/" removed, then everything from the first "." on,
// then every character after the first in lower case.
AnsiString TitleFromExecutable(const AnsiString& executablePath);
