/*
 * Both kinds of box go through Present, which captions the text with the shared title and calls
 * the installed presenter, or reports to standard error while none is set.
 */
#include "classlib/Dialogs.h"

#include <algorithm>

#include "classlib/StandardError.h"

namespace {

// A function-local static is built on first use, so callers need no particular initialisation
// order.
BoxPresenter& Presenter() {
  static BoxPresenter presenter;
  return presenter;
}

AnsiString& Title() {
  static AnsiString title;
  return title;
}

void Present(BoxRequest::Kind kind, const AnsiString& text) {
  const BoxRequest request{kind, Title(), text};
  if (Presenter()) {
    Presenter()(request);
    return;
  }
  // No window library: a box cannot be shown, so the text is at least not lost.
  standard_error::Report(request.text);
}

}  // namespace

BoxPresenter SetBoxPresenter(BoxPresenter presenter) {
  // After the swap the parameter holds the former presenter; installing an empty one brings back
  // the standard error fallback.
  std::swap(Presenter(), presenter);
  return presenter;
}

void ShowMessageBox(const AnsiString& text) { Present(BoxRequest::Kind::Message, text); }
void ShowErrorBox(const AnsiString& text) { Present(BoxRequest::Kind::Error, text); }

const AnsiString& ApplicationTitle() { return Title(); }
void SetApplicationTitle(AnsiString title) { Title() = std::move(title); }

AnsiString TitleFromExecutable(const AnsiString& executablePath) {
  AnsiString name = executablePath.substr(executablePath.rfind('/') + 1);  // npos + 1 == 0
  // Without a dot, find gives npos and the whole name stays.
  name.resize(std::min(name.size(), name.find('.')));
  // Starts at 1 to keep the first character's case: "/opt/MyTool.v2.bin" becomes "Mytool".
  for (std::size_t i = 1; i < name.size(); ++i)
    name[i] = char(win1251::ToLower(static_cast<unsigned char>(name[i])));
  return name;
}
