// What the Firebird client and the operating system say (their messages, strerror, the file names they
// quote) comes in the locale's code set, UTF-8, and becomes the program's Windows-1251 text once; a
// message a server sent in Windows-1251 already keeps its bytes, also where they happen to be UTF-8.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "classlib/Utf8Text.h"

namespace {

struct TextCase {
  const char* name;
  std::string given;
  std::string kept;  // the program's text
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class LocaleText : public testing::TestWithParam<TextCase> {};

TEST_P(LocaleText, BecomesTheProgramsTextOnce) {
  EXPECT_EQ(win1251::FromSystemText(GetParam().given), GetParam().kept);
}

// Spelled in bytes: UTF-8 on the left, Windows-1251 on the right.
INSTANTIATE_TEST_SUITE_P(
    Messages, LocaleText,
    testing::Values(
        TextCase{"Ascii", "No such file or directory", "No such file or directory"},
        // The engine's message for a missing file in a Russian locale, the name chosen in the dialog:
        // «…/Базы/учёт.gdb», «Нет такого файла или каталога».
        TextCase{
            "RussianReasonAndName",
            "I/O error during \"open\" operation for file \"/home/op/\xD0\x91\xD0\xB0\xD0\xB7\xD1\x8B/"
            "\xD1\x83\xD1\x87\xD1\x91\xD1\x82.gdb\"\n-Error while trying to open file\n-\xD0\x9D\xD0\xB5"
            "\xD1\x82 \xD1\x82\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB3\xD0\xBE \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"
            "\xD0\xB0 \xD0\xB8\xD0\xBB\xD0\xB8 \xD0\xBA\xD0\xB0\xD1\x82\xD0\xB0\xD0\xBB\xD0\xBE\xD0\xB3"
            "\xD0\xB0",
            "I/O error during \"open\" operation for file \"/home/op/\xC1\xE0\xE7\xFB/\xF3\xF7\xB8\xF2.gdb\""
            "\n-Error while trying to open file\n-\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE \xF4\xE0\xE9\xEB\xE0"
            " \xE8\xEB\xE8 \xEA\xE0\xF2\xE0\xEB\xEE\xE3\xE0"},
        // An English reason with a name Windows-1251 cannot hold: «数据.gdb», «José».
        TextCase{"CharactersTheCodePageLacks", "No such file or directory: /srv/\xE6\x95\xB0\xE6\x8D\xAE.gdb",
                 "No such file or directory: /srv/??.gdb"},
        TextCase{"LatinLetterBesideRussianWords", "/srv/Jos\xC3\xA9/\xD1\x83\xD1\x87\xD1\x91\xD1\x82.gdb",
                 "/srv/Jos?/\xF3\xF7\xB8\xF2.gdb"},
        // A server's message in Windows-1251: «Table unknown / ПОПРАВКИ», kept.
        TextCase{"Windows1251FromAServer", "Table unknown\n-\xCF\xCE\xCF\xD0\xC0\xC2\xCA\xC8",
                 "Table unknown\n-\xCF\xCE\xCF\xD0\xC0\xC2\xCA\xC8"},
        // Windows-1251 that is well-formed UTF-8 too: «'Р–1'», «С…», a code and an ellipsis; not converted.
        TextCase{"Windows1251ThatReadsAsUtf8",
                 "value '\xD0\x96"
                 "1' \xD1\x85",
                 "value '\xD0\x96"
                 "1' \xD1\x85"},
        // Part Windows-1251, part UTF-8: not UTF-8 as a whole, so kept.
        TextCase{"MixedIsKept", "\xCF\xCE \xD1\x83\xD1\x87", "\xCF\xCE \xD1\x83\xD1\x87"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
