// Windows-1251 text: the one byte-string type of the program and the code page table that turns
// readable UTF-8 source literals into their exact single-byte form at compile time.
//
// Everything the program keeps, writes, logs or sends is an AnsiString of Windows-1251 bytes and is
// never converted; Unicode appears only where Qt paints text (ToDisplay / FromDisplay).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QString;

using AnsiString = std::string;

namespace win1251 {

// Unicode code points of bytes 0x80..0xFF. 0x98 has no character in this code page; Windows shows it
// as U+0098, and so do we.
inline constexpr std::array<char16_t, 128> kHighHalf = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',  // 88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',  // 98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',  // A0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',  // A8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',  // B0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',  // B8
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',  // C0
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',  // C8
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',  // D0
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',  // D8
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',  // E0
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',  // E8
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',  // F0
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',  // F8
};

constexpr char16_t Decode(unsigned char byte) {
  return byte < 0x80 ? char16_t(byte) : kHighHalf[byte - 0x80];
}

// The byte for a code point, or -1 when the code page has none.
constexpr int Encode(char32_t cp) {
  if (cp < 0x80) return int(cp);
  for (std::size_t i = 0; i < kHighHalf.size(); ++i)
    if (kHighHalf[i] == cp) return int(0x80 + i);
  return -1;
}

// Letter case of the Latin and Cyrillic letters; other characters are their own case.
constexpr char32_t UpperCodePoint(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;  // а..я
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;  // ѐ..џ (ё, ђ, ѓ, є, ѕ, і, ї, ј, љ, њ, ћ, ќ, ў, џ)
  if (cp == 0x491) return 0x490;                     // ґ
  return cp;
}
constexpr char32_t LowerCodePoint(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  if (cp == 0x490) return 0x491;
  return cp;
}

template <char32_t (*Map)(char32_t)>
constexpr std::array<unsigned char, 256> CaseTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const int mapped = Encode(Map(Decode(static_cast<unsigned char>(b))));
    table[std::size_t(b)] = static_cast<unsigned char>(mapped < 0 ? b : mapped);
  }
  return table;
}
inline constexpr auto kUpperCase = CaseTable<UpperCodePoint>();
inline constexpr auto kLowerCase = CaseTable<LowerCodePoint>();

constexpr unsigned char ToUpper(unsigned char byte) { return kUpperCase[byte]; }
constexpr unsigned char ToLower(unsigned char byte) { return kLowerCase[byte]; }

// A UTF-8 string literal usable as a template argument.
template <std::size_t N>
struct Utf8Literal {
  char utf8[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) utf8[i] = s[i];
  }
};

// Reads one code point of well-formed UTF-8 at `i`, advancing it. Compile-time use only: malformed
// input stops the compilation.
constexpr char32_t NextCodePoint(const char* s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
  if (extra < 0) throw "malformed UTF-8 in a system text";
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (int k = 0; k < extra; ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

template <Utf8Literal S>
constexpr std::size_t EncodedLength() {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < sizeof(S.utf8);) {
    NextCodePoint(S.utf8, i);
    ++n;
  }
  return n;
}

template <Utf8Literal S>
constexpr auto EncodeLiteral() {
  std::array<char, EncodedLength<S>() + 1> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < sizeof(S.utf8);) {
    const int byte = Encode(NextCodePoint(S.utf8, i));
    if (byte < 0) throw "a system text holds a character Windows-1251 does not have";
    out[n++] = static_cast<char>(byte);
  }
  return out;
}

template <Utf8Literal S>
inline constexpr auto kEncoded = EncodeLiteral<S>();

}  // namespace win1251

// "Ошибка"_w: the Windows-1251 bytes of a UTF-8 literal, computed by the compiler.
template <win1251::Utf8Literal S>
constexpr std::string_view operator""_w() {
  return {win1251::kEncoded<S>.data(), win1251::kEncoded<S>.size() - 1};
}

namespace win1251 {

// For painting only: bytes to Unicode, byte for byte.
QString ToDisplay(std::string_view bytes);
// Text typed or read from Qt back to bytes; characters the code page lacks become '?'.
AnsiString FromDisplay(const QString& text);

// The UTF-8 form of Windows-1251 bytes, for what takes UTF-8 (the Firebird client's file names in a
// UTF-8 locale, the lines written to standard error).
std::string ToUtf8(std::string_view bytes);
// Whether `bytes` is well-formed UTF-8 as a whole: no overlong forms, surrogates or code points past
// U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view bytes);

}  // namespace win1251
