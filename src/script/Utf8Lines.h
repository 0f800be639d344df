// Script lines saved as UTF-8 text with Russian letters. A script is Windows-1251 text and goes to the
// database byte for byte, so such a line would store "РџРѕРїСЂР°РІРєР°" where "Поправка" was meant, in
// every row it touched, and nothing would report it. A code such as 'П-1' saved as UTF-8 is stored as
// «Рџ-1», and the check query's `like 'П-%'` no longer sees it.
#pragma once

#include <optional>
#include <string_view>

#include "classlib/Exception.h"
#include "classlib/Utf8Text.h"

class TStringList;

// The index of the first line of `lines` that IsRussianUtf8 (classlib/Utf8Text.h) takes for such text;
// a line whose Russian letters stand apart and are each one of a few is not told from Windows-1251, and
// runs as its bytes.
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
