#include "script/Utf8Lines.h"

#include "classlib/StringList.h"

std::optional<int> FirstRussianUtf8Line(const TStringList& lines) {
  for (int i = 0; i < lines.Count(); ++i)
    if (IsRussianUtf8(lines.Line(i))) return i;
  return std::nullopt;
}

RussianUtf8Line::RussianUtf8Line(int number)
    : Exception(AnsiString(
          "refused: the line is UTF-8 text with Russian letters, and a script must be Windows-1251 text; "
          "nothing of the script was run")),
      number_(number) {}
