// Room for big texts (a log of hundreds of megabytes) that fills quickly.
#pragma once

#include <cstddef>

#include "classlib/Win1251.h"

// Gives `text` room for `size` bytes without changing its contents, and asks the kernel to back that
// room with huge pages where it can. Written for the first time, a fresh buffer otherwise takes one page
// fault per 4 KB, which for a large log costs more than copying the text into it.
void ReserveLarge(AnsiString& text, std::size_t size);
