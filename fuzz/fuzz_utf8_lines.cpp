// The check for script lines saved as UTF-8 with Russian letters, against a reading of its rule that
// shares nothing with the check's own loops. The rule: the line is well-formed UTF-8 as a whole, and one
// of its characters, encoded in two bytes, is a letter of the Russian alphabet (U+0410..U+044F, U+0401,
// U+0451).
//
// Read from the table of well-formed byte sequences in the Unicode standard (Table 3-7): at each place,
// exactly one row's byte ranges match the next bytes, or the text is ill-formed. A match of the two-byte
// row is decoded and its code point looked up in the alphabet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "classlib/Win1251.h"
#include "script/Utf8Lines.h"

namespace {

struct Row {
  std::size_t length;
  unsigned char low[4], high[4];
};

constexpr Row kWellFormed[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

bool Matches(const Row& row, std::string_view text, std::size_t at) {
  if (text.size() - at < row.length) return false;
  for (std::size_t k = 0; k < row.length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if (b < row.low[k] || b > row.high[k]) return false;
  }
  return true;
}

bool IsRussianLetter(char32_t cp) { return (cp >= 0x410 && cp <= 0x44F) || cp == 0x401 || cp == 0x451; }

struct Reading {
  bool wellFormed = true;
  bool russian = false;
};

Reading Read(std::string_view text) {
  Reading reading;
  for (std::size_t at = 0; at < text.size();) {
    const Row* found = nullptr;
    for (const Row& row : kWellFormed)
      if (Matches(row, text, at)) found = &row;
    if (!found) return Reading{false, false};
    if (found->length == 2) {
      const char32_t cp = (char32_t(static_cast<unsigned char>(text[at]) & 0x1F) << 6) |
                          (static_cast<unsigned char>(text[at + 1]) & 0x3F);
      reading.russian = reading.russian || IsRussianLetter(cp);
    }
    at += found->length;
  }
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading expected = Read(text);
  const bool wellFormed = win1251::IsUtf8(text);
  const bool refused = IsRussianUtf8(text);
  if (wellFormed != expected.wellFormed || refused != (expected.wellFormed && expected.russian)) {
    std::fprintf(stderr, "fuzz_utf8_lines: well-formed %d (expected %d), refused %d (expected %d)\n",
                 wellFormed, expected.wellFormed, refused, expected.wellFormed && expected.russian);
    std::abort();
  }
  return 0;
}
