// The real main window in a fresh working folder holding an empty "logscripts.txt", with every box
// recorded instead of shown, and real embedded databases to open through the window's own command.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoxRecorder.h"
#include "WorkDir.h"
#include "ui/mdMain.h"

class QWidget;

namespace testing_support {

// Inserts of the IDs from..to into the table T of MakeDatabase, one line each, every line ending CR LF.
std::string Inserts(int from, int to);

class WindowFixture : public testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // Makes the window in the working folder as it is now (the window reads "logscripts.txt" from
  // there), as `form`, in place of one made before.
  TForm1& NewForm();
  // Shows `form` as at start and makes it the active window.
  void ShowActive();

  // The view of a control of `form` by its component's name.
  template <class T = QWidget>
  T* View(const char* name) const {
    return form->ClientArea()->findChild<T*>(name, Qt::FindDirectChildrenOnly);
  }

  // A click on `button` as the window's event loop delivers one: through the application's dispatch,
  // whose error display shows what escapes the handler.
  void Click(TButton& button);
  // A mouse click on the view of `form`'s control `name`.
  void MouseClick(const char* name);
  // The open-database command ("Открыть БД") with `database` typed into its file dialog and Enter
  // pressed; whether the window is connected afterwards.
  bool Open(TForm1& window, const std::string& database);

  // The activity log of `window` from line `from` on.
  std::vector<std::string> LogLines(const TForm1& window, int from = 0) const;

  // A new database file: the corrections table, T (ID integer), then `statements`.
  void MakeDatabase(const std::string& file, const std::vector<std::string>& statements = {}) const;
  int CountT(const std::string& database) const;

  WorkDir dir;        // first: the window is made in it
  BoxRecorder boxes;  // before the window, so that it outlives it
  std::unique_ptr<TForm1> form;
};

}  // namespace testing_support
