// Telling UTF-8 text from the program's Windows-1251 text, where the same bytes could be either: a script
// line saved in the wrong encoding, and what the Firebird client and the operating system hand over in
// the code set of the process's locale.
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

// Whether `text` is taken for UTF-8 text with Russian letters: it is well-formed UTF-8 as a whole and
// holds either two adjacent Russian letters (U+0410..U+044F, U+0401 "Ё", U+0451 "ё"), or one Russian
// letter whose second byte, read as Windows-1251, is a letter Russian lacks ("Ђ", "ї", "Ѕ"...), the
// no-break space A0 or the undefined byte 98.
//
// In Windows-1251 the UTF-8 Russian letters read as «Р» (D0) or «С» (D1) and a byte of 80..BF, and
// Windows-1251 text puts punctuation, «Ё» or «ё» there: 'Р–1' (D0 96), 'С…' (D1 85), 'РЁ' (D0 A8) and
// "Сё" (D1 B8, no Russian letter at all) are Windows-1251 text. What passes as well is UTF-8 text whose
// Russian letters stand apart and are each one of Б В Г Д Е Ж З Й Л Ф Ц Ч Ш Щ Ы Ь Э Ю а б е ж з и й л
// т ф х ц ч ш щ ы ё.
bool IsRussianUtf8(std::string_view text);

namespace win1251 {

// A text the Firebird client or the operating system gives the program (an engine's formatted status,
// strerror, a file name the client quotes) as the program's text. Start-up makes the locale's code set
// UTF-8, so such a text is UTF-8, unless a server sent it in Windows-1251 already: it is converted when,
// as a whole, it is taken for Russian UTF-8 (IsRussianUtf8) or is well-formed UTF-8 with a character of
// U+0800 or beyond (Windows-1251 text would need «а»..«п» before two of its punctuation bytes for that),
// and kept as it is otherwise. Characters Windows-1251 lacks become '?'.
AnsiString FromSystemText(std::string_view text);

}  // namespace win1251
