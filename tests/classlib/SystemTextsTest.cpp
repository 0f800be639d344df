// The program's fixed texts are Windows-1251 bytes. The compile-time encoder that makes them is checked
// here against glibc's own converter for every byte; a few texts whose bytes matter are checked as bytes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>
#include <string>

#include "classlib/Win1251.h"
#include "texts/SystemTexts.h"

namespace {

std::string Iconv(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error("not convertible");
  out.resize(out.size() - dstLeft);
  return out;
}

// A few texts whose exact bytes matter, written out here byte by byte; the encoder that makes every
// text's bytes is checked for all 256 bytes below.
TEST(SystemTexts, TheFirstCounterSpellsProcessedWithADoubleNAndTheLaterOnesWithOne) {
  EXPECT_EQ(texts::kCountFirst,
            "\xEE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xED\xEE 0 \xE8\xE7 ");  // "обработанно 0 из "
  EXPECT_EQ(texts::kCountDone, "\xEE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE ");  // "обработано "
}

TEST(SystemTexts, TheFailureTextEndsInAColonAndTwoBlanks) {
  // "Ошибка выполнения запроса:  "
  EXPECT_EQ(
      texts::kStatementFailed,
      "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ");
}

TEST(SystemTexts, CheckQueryUsesCyrillicCapitalsNotLatinLookalikes) {
  const std::string_view q = texts::kCheckQuery;
  for (const char* prefix : {"'\xD3-%'", "'\xCC-%'", "'\xD0-%'", "'\xCF-%'"})
    EXPECT_NE(q.find(prefix), std::string_view::npos) << prefix;
  EXPECT_EQ(q.find("'M-%'"), std::string_view::npos);
  EXPECT_EQ(q.find("'P-%'"), std::string_view::npos);
  EXPECT_EQ(q.find(':'), std::string_view::npos) << "the check query must hold no parameter marker";
}

TEST(Win1251Table, MatchesTheSystemConverterForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;  // no character in this code page; glibc rejects it
    const std::string byte(1, char(b));
    const std::string utf8 = Iconv(byte, "UTF-8", "CP1251");
    EXPECT_EQ(win1251::ToDisplay(byte).toStdString(), utf8) << "byte " << b;
    EXPECT_EQ(win1251::FromDisplay(QString::fromStdString(utf8)), byte) << "byte " << b;
  }
}

TEST(Win1251Table, LetterCaseAgreesWithUnicodeForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const QChar c(win1251::Decode(static_cast<unsigned char>(b)));
    const auto expect = [&](QChar mapped) {
      const int byte = win1251::Encode(mapped.unicode());
      return static_cast<unsigned char>(byte < 0 ? b : byte);
    };
    EXPECT_EQ(win1251::ToUpper(static_cast<unsigned char>(b)), expect(c.toUpper())) << "byte " << b;
    EXPECT_EQ(win1251::ToLower(static_cast<unsigned char>(b)), expect(c.toLower())) << "byte " << b;
  }
}

TEST(Win1251Table, UnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(win1251::FromDisplay(QString::fromUtf8("a\u4E2D\u00E9b")), "a??b");
}

}  // namespace
