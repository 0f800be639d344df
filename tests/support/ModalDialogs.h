// Driving a modal dialog from inside its own event loop, within a bounded time, as an operator would.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class QLineEdit;

namespace testing_support {

// Runs `act` on the first modal widget that appears once the event loop runs (polling), then returns.
// If none appears within `timeoutMs`, the test fails; a modal widget still open `timeoutMs` after it
// appeared is closed, so that no test waits for a person.
void WhenModal(std::function<void(QWidget& modal)> act, int timeoutMs = 10000);

// Types `text` into `edit` key by key, replacing what it held, and closes a completion list the typing
// opened, as an operator would before pressing Enter.
void TypeInto(QLineEdit& edit, const QString& text);

// The name box of Qt's file dialog `dialog`, or null.
QLineEdit* FileNameEdit(QWidget& dialog);
// Types `name` into the file dialog's name box and presses Enter.
void ChooseFile(QWidget& dialog, const QString& name);

}  // namespace testing_support
