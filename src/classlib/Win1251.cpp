/*
 * Converts between Windows-1251 bytes and Unicode through the header's Decode and Encode, and
 * checks UTF-8 separately by its byte ranges. Decoding cannot fail, since each byte value has one
 * code point; the way back can lose characters.
 */
#include "classlib/Win1251.h"

#include <QList>
#include <QString>

namespace win1251 {

QString ToDisplay(std::string_view bytes) {
  QString out;
  out.resize(qsizetype(bytes.size()));
  QChar* dst = out.data();
  for (unsigned char b : bytes) *dst++ = QChar(Decode(b));
  return out;
}

AnsiString FromDisplay(const QString& text) {
  AnsiString out;
  out.reserve(std::size_t(text.size()));
  // Walks code points, not UTF-16 units, so a surrogate pair gives one '?' and not two.
  for (char32_t cp : text.toUcs4()) {
    const int byte = Encode(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    const char16_t cp = Decode(b);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Three bytes are the longest form needed, as Decode yields nothing above U+2122: byte 88 is
      // U+20AC and becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const auto continuation = [&](std::size_t at) {
    return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
  };
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and, with the next byte, the bounds that exclude overlong forms,
    // surrogates (ED A0..BF) and code points past U+10FFFF (F4 90..).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they end in the final else, as does a
    // continuation byte with no lead.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + 1 >= bytes.size()) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    // Only the second byte has narrowed bounds; later ones may be anything in 80..BF, and running
    // out of text fails too.
    for (std::size_t k = 2; k < length; ++k)
      if (!continuation(i + k)) return false;
    i += length;
  }
  return true;
}

}  // namespace win1251
