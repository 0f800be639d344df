// Helpers for tests of real windows: the modal-dialog drivers of the shared test support, and a second
// way to start the test program for work that needs another display.
#pragma once

#include "ModalDialogs.h"

namespace ui_test {

using testing_support::ChooseFile;
using testing_support::FileNameEdit;
using testing_support::TypeInto;
using testing_support::WhenModal;

// Registers `run` as the test program's work when it is started with POPRAVKI_UI_CHILD=`name`.
struct ChildMode {
  ChildMode(const char* name, int (*run)());
};
// The value the child's main runs under, for starting one.
inline constexpr const char* kChildModeVariable = "POPRAVKI_UI_CHILD";

}  // namespace ui_test
