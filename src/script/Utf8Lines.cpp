#include "script/Utf8Lines.h"

#include "classlib/StringList.h"
#include "classlib/Win1251.h"

bool IsRussianUtf8(std::string_view line) {
  if (!win1251::IsUtf8(line)) return false;
  // In well-formed UTF-8, D0 and D1 are always lead bytes: continuation bytes are 80..BF.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const auto next = static_cast<unsigned char>(line[i + 1]);
    if (lead == 0xD0 && (next == 0x81 || (next >= 0x90 && next <= 0xBF))) return true;  // Ё, А..п
    if (lead == 0xD1 && (next == 0x91 || (next >= 0x80 && next <= 0x8F))) return true;  // ё, р..я
  }
  return false;
}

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
