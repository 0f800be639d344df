// Script lines saved as UTF-8 text with Russian letters. A script is Windows-1251 text and goes to the
// database byte for byte, so such a line would store "РџРѕРїСЂР°РІРєР°" where "Поправка" was meant, in
// every row it touched, and nothing would report it. A code such as 'П-1' saved as UTF-8 is stored as
// «Рџ-1», and the check query's `like 'П-%'` no longer sees it.
#pragma once

#include <optional>
#include <string_view>

#include "classlib/Exception.h"

class TStringList;

// Whether `line` is taken for UTF-8 text with Russian letters: it is well-formed UTF-8 as a whole and
// holds either two adjacent Russian letters (U+0410..U+044F, U+0401 "Ё", U+0451 "ё"), or one Russian
// letter whose second byte, read as Windows-1251, is a letter Russian lacks ("Ђ", "ї", "Ѕ"...), the
// no-break space A0 or the undefined byte 98.
//
// In Windows-1251 the UTF-8 Russian letters read as «Р» (D0) or «С» (D1) and a byte of 80..BF, and
// Windows-1251 text puts punctuation, «Ё» or «ё» there: 'Р–1' (D0 96), 'С…' (D1 85), 'РЁ' (D0 A8) and
// "Сё" (D1 B8, no Russian letter at all) are Windows-1251 lines and run. What passes as well is a UTF-8
// line whose Russian letters stand apart and are each one of Б В Г Д Е Ж З Й Л Ф Ц Ч Ш Щ Ы Ь Э Ю
// а б е ж з и й л т ф х ц ч ш щ ы ё; it runs as its bytes.
bool IsRussianUtf8(std::string_view line);

// The index of the first such line of `lines`.
std::optional<int> FirstRussianUtf8Line(const TStringList& lines);

// Raised by the runner for that line, once it is the query's statement text; nothing of the script runs.
// Its message is the reason standard error gives.
class RussianUtf8Line : public Exception {
 public:
  explicit RussianUtf8Line(int number);
  int Number() const { return number_; }  // counted from 1

 private:
  int number_;
};
