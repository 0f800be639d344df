// The check for script lines saved as UTF-8 with Russian letters, against a reading of its rule that
// shares nothing with the check's own loops. The rule: the line is well-formed UTF-8 as a whole, and
// either two of its characters in a row are letters of the Russian alphabet (U+0410..U+044F, U+0401,
// U+0451), or one such letter, its two bytes read as Windows-1251, is «Р» or «С» followed by a Cyrillic
// letter that is not Russian, the no-break space or the byte Windows-1251 leaves undefined.
//
// Read from the table of well-formed byte sequences in the Unicode standard (Table 3-7): at each place,
// exactly one row's byte ranges match the next bytes, or the text is ill-formed. A match of the two-byte
// row is decoded and its code point looked up in the alphabet; a letter's bytes are read through the
// Windows-1251 code chart and the characters they give are judged by their Unicode block.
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

// Windows-1251's upper half as Unicode, from the code chart; 0 where the chart has no character (98).
constexpr char32_t kWin1251UpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t Win1251(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x410 + (b - 0xC0);  // А..я
  return kWin1251UpperHalf[b - 0x80];
}

// Cyrillic letters (the Cyrillic block, U+0400..U+04FF) that are not in the Russian alphabet.
bool IsOtherCyrillicLetter(char32_t cp) { return cp >= 0x400 && cp <= 0x4FF && !IsRussianLetter(cp); }

// What a Windows-1251 text never has after «Р» or «С».
bool NeverAfterErOrEs(unsigned char b) {
  const char32_t c = Win1251(b);
  return c == 0 || c == 0xA0 || IsOtherCyrillicLetter(c);
}

struct Reading {
  bool wellFormed = true;
  bool refused = false;
};

Reading Read(std::string_view text) {
  Reading reading;
  bool previousRussian = false;
  for (std::size_t at = 0; at < text.size();) {
    const Row* found = nullptr;
    for (const Row& row : kWellFormed)
      if (Matches(row, text, at)) found = &row;
    if (!found) return Reading{false, false};
    bool russian = false;
    if (found->length == 2) {
      const auto first = static_cast<unsigned char>(text[at]);
      const auto second = static_cast<unsigned char>(text[at + 1]);
      const char32_t cp = (char32_t(first & 0x1F) << 6) | (second & 0x3F);
      russian = IsRussianLetter(cp);
      const char32_t firstRead = Win1251(first);
      if (russian && previousRussian) reading.refused = true;
      if (russian && (firstRead == U'\u0420' || firstRead == U'\u0421') && NeverAfterErOrEs(second))
        reading.refused = true;
    }
    previousRussian = russian;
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
  if (wellFormed != expected.wellFormed || refused != expected.refused) {
    std::fprintf(stderr, "fuzz_utf8_lines: well-formed %d (expected %d), refused %d (expected %d)\n",
                 wellFormed, expected.wellFormed, refused, expected.refused);
    std::abort();
  }
  return 0;
}
