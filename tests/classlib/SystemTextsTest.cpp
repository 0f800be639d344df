// The program's fixed texts are Windows-1251 bytes. The compile-time encoder that makes them is checked
// here against glibc's own converter for every byte; a few texts whose bytes matter are checked as bytes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>
#include <ostream>
#include <string>

#include "classlib/Win1251.h"
#include "texts/SystemTexts.h"

namespace {

// Converts a whole string with the system's converter and throws when the pair of encodings is
// unknown or a byte has no counterpart, so a failed conversion cannot pass for a result.
std::string Iconv(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
  // Four bytes for each input byte, the longest a UTF-8 character can be, and a few to spare, so
  // the output of these tests fits in one call.
  std::string out(in.size() * 4 + 4, '\0');
  // The iconv interface takes a pointer to non-const input, though the conversion only reads it.
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // Closed before the result is checked, so that the throw below does not leak the descriptor.
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error("not convertible");
  // The converter lowers dstLeft by what it wrote. For one input byte the buffer is 8 long; a
  // character of two bytes leaves 6, and the result is cut to 2.
  out.resize(out.size() - dstLeft);
  return out;
}

// A few texts whose exact bytes matter, written out here byte by byte; the encoder that makes every
// text's bytes is checked for all 256 bytes below.
TEST(SystemTexts, TheFirstCounterSpellsProcessedWithADoubleNAndTheLaterOnesWithOne) {
  // The doubled \xED is the only difference in the spelling of the word. The first text also
  // carries its own 0, while the later one ends in a blank where a number can follow.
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
  // Each prefix is searched for with its quotes and its %, so the letter must stand at the very
  // start of a pattern. The Latin letters are ruled out below for M and P only.
  for (const char* prefix : {"'\xD3-%'", "'\xCC-%'", "'\xD0-%'", "'\xCF-%'"})
    EXPECT_NE(q.find(prefix), std::string_view::npos) << prefix;
  EXPECT_EQ(q.find("'M-%'"), std::string_view::npos);
  EXPECT_EQ(q.find("'P-%'"), std::string_view::npos);
  // The whole text is searched, so even a colon inside a quoted literal of the query would fail
  // here.
  EXPECT_EQ(q.find(':'), std::string_view::npos) << "the check query must hold no parameter marker";
}

// Both directions are checked for each byte, so two bytes that decoded to the same character would
// be caught on the way back.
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
    // Turns the character Qt maps to back into a byte. Where the code page lacks that character,
    // the byte must stay as it is: the capital of the micro sign, 0xB5, is a Greek letter without
    // a byte here, so ToUpper must return 0xB5.
    const auto expect = [&](QChar mapped) {
      const int byte = win1251::Encode(mapped.unicode());
      return static_cast<unsigned char>(byte < 0 ? b : byte);
    };
    EXPECT_EQ(win1251::ToUpper(static_cast<unsigned char>(b)), expect(c.toUpper())) << "byte " << b;
    EXPECT_EQ(win1251::ToLower(static_cast<unsigned char>(b)), expect(c.toLower())) << "byte " << b;
  }
}

TEST(Win1251Table, UnknownCharactersBecomeQuestionMarks) {
  // One question mark stands for one character, not for one byte: the Chinese character takes
  // three bytes in UTF-8 and still gives a single mark.
  EXPECT_EQ(win1251::FromDisplay(QString::fromUtf8("a\u4E2D\u00E9b")), "a??b");
  // "数据.gdb", as a name chosen in the open dialog
  EXPECT_EQ(win1251::FromDisplay(QString::fromUtf8("\xE6\x95\xB0\xE6\x8D\xAE.gdb")), "??.gdb");
}

TEST(Win1251Table, ToUtf8MatchesTheSystemConverterForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;
    const std::string byte(1, char(b));
    EXPECT_EQ(win1251::ToUtf8(byte), Iconv(byte, "UTF-8", "CP1251")) << "byte " << b;
  }
  EXPECT_EQ(win1251::ToUtf8("\x98"), "\xC2\x98");  // as Windows shows it: U+0098
  // "/srv/Базы/учёт.gdb"
  EXPECT_EQ(win1251::ToUtf8("/srv/\xC1\xE0\xE7\xFB/\xF3\xF7\xB8\xF2.gdb"),
            "/srv/\xD0\x91\xD0\xB0\xD0\xB7\xD1\x8B/\xD1\x83\xD1\x87\xD1\x91\xD1\x82.gdb");
}

// A byte sequence and whether the whole of it is well-formed UTF-8; one bad or unfinished sequence
// anywhere makes it false.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool wellFormed;
};
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class WellFormedUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(WellFormedUtf8, IsTheWholeTextWellFormed) {
  EXPECT_EQ(win1251::IsUtf8(GetParam().bytes), GetParam().wellFormed);
}

// The refused cases lie just outside the limits: F4 8F BF BF is the last code point, U+10FFFF, and
// F4 90 80 80 would be the next one. C0 AF spells a slash in two bytes where one is enough. The
// last literal is written in two pieces because a hex escape runs on through every hex digit, so a
// directly following "a" would be taken into it.
INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormedUtf8,
    testing::Values(Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "select 1 from T", true},
                    Utf8Case{"Cyrillic", "\xD0\x9F\xD1\x91", true},
                    Utf8Case{"ThreeAndFourBytes", "\xE2\x84\x96 \xF0\x9F\x98\x80", true},
                    Utf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"Bom", "\xEF\xBB\xBF", true}, Utf8Case{"LoneContinuation", "\xB8", false},
                    Utf8Case{"Windows1251Word", "\xCF\xEE\xEF\xF0\xE0\xE2\xEA\xE0", false},
                    Utf8Case{"OverlongTwoBytes", "\xC0\xAF", false},
                    Utf8Case{"OverlongC1", "\xC1\xBF", false},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false},
                    Utf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF", false},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", false},
                    Utf8Case{"F5Lead", "\xF5\x80\x80\x80", false},
                    Utf8Case{"CutShortAtTheEnd", "ab\xD0", false},
                    Utf8Case{"CutShortThreeBytes", "\xE2\x84", false},
                    Utf8Case{"CutShortBeforeAscii",
                             "\xE2\x84"
                             "a",
                             false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
