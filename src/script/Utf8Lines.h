// Script lines saved as UTF-8 text with Russian letters. A script is Windows-1251 text and goes to the
// database byte for byte, so such a line would store "РџРѕРїСЂР°РІРєР°" where "Поправка" was meant, in
// every row it touched, and nothing would report it.
#pragma once

#include <optional>
#include <string_view>

#include "classlib/Exception.h"

class TStringList;

// Whether `line` is UTF-8 text with Russian letters: well-formed UTF-8 as a whole, holding at least one
// two-byte sequence of a letter of the Russian alphabet (U+0410..U+044F, U+0401 "Ё", U+0451 "ё").
// Windows-1251 Russian text is practically never well-formed UTF-8 (its small letters are the bytes
// 0xE0..0xFF, which UTF-8 allows only before continuation bytes); where it is, as with "Сё" (D1 B8, read
// as U+0478), the sequence is no Russian letter. A byte-order mark or Latin text alone is no such line.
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
