#include "classlib/Utf8Text.h"

#include <QString>
#include <algorithm>
#include <array>

namespace {

// The continuation bytes that, read as Windows-1251, Russian text never puts after «Р» or «С»: the
// letters of the other Cyrillic alphabets, the no-break space and the one undefined byte.
constexpr std::array<bool, 256> kNeverAfterErOrEs = [] {
  std::array<bool, 256> table{};
  for (const unsigned char b : {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F,  // Ђ Ѓ ѓ Љ Њ Ќ Ћ Џ
                                0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,              // ђ љ њ ќ ћ џ
                                0xA1, 0xA2, 0xA3, 0xA5, 0xAA, 0xAF,              // Ў ў Ј Ґ Є Ї
                                0xB2, 0xB3, 0xB4, 0xBA, 0xBC, 0xBD, 0xBE, 0xBF,  // І і ґ є ј Ѕ ѕ ї
                                0xA0, 0x98})                                     // no-break space, undefined
    table[b] = true;
  return table;
}();

// Whether the bytes at `i` are a Russian letter. In well-formed UTF-8, D0 and D1 are always lead bytes:
// continuation bytes are 80..BF.
bool RussianLetterAt(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[i]);
  const auto next = static_cast<unsigned char>(text[i + 1]);
  if (lead == 0xD0) return next == 0x81 || (next >= 0x90 && next <= 0xBF);  // Ё, А..п
  if (lead == 0xD1) return next == 0x91 || (next >= 0x80 && next <= 0x8F);  // ё, р..я
  return false;
}

}  // namespace

bool IsRussianUtf8(std::string_view text) {
  if (!win1251::IsUtf8(text)) return false;
  bool afterLetter = false;
  for (std::size_t i = 0; i < text.size();) {
    if (!RussianLetterAt(text, i)) {
      afterLetter = false;
      ++i;
      continue;
    }
    if (afterLetter || kNeverAfterErOrEs[static_cast<unsigned char>(text[i + 1])]) return true;
    afterLetter = true;
    i += 2;
  }
  return false;
}

namespace win1251 {

AnsiString FromSystemText(std::string_view text) {
  // In well-formed UTF-8 a byte of E0 or more leads a character of U+0800 or beyond.
  const bool beyondTwoBytes =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
  if (!IsRussianUtf8(text) && !(beyondTwoBytes && IsUtf8(text))) return AnsiString(text);
  return FromDisplay(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

}  // namespace win1251
