// The class library's own texts: what its boxes, files and error display say, whichever program uses
// them. Written readably and turned into their Windows-1251 bytes by the compiler, like the program's
// texts; the layers above keep theirs in headers of their own (docs/ARCHITECTURE.md, "Where texts live").
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

namespace classlib_texts {

// Message boxes
inline constexpr std::string_view kOk = "OK"_w;

// Text files and string lists: the "%s" is the file's name as given
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s"_w;
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s"_w;
inline constexpr std::string_view kStreamWriteError = "Stream write error"_w;

// The error display, for a failure to allocate
inline constexpr std::string_view kOutOfMemory = "Out of memory"_w;

}  // namespace classlib_texts
