// The class library's own texts: what its boxes and dialogs show, whichever program uses them. Written
// readably and turned into their Windows-1251 bytes by the compiler, like the program's texts.
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

namespace classlib::texts {

// Message boxes
inline constexpr std::string_view kOk = "OK"_w;

}  // namespace classlib::texts
