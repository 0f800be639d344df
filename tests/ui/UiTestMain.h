// The main of the window tests: one TApplication for the whole run, a private folder for Qt's own
// settings, and the child modes of UiTestSupport.h.
#pragma once

#include <map>
#include <string>

namespace ui_test {
std::map<std::string, int (*)()>& ChildModes();
}
