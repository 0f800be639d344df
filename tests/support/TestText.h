// What tests compare the program's text with: its fixed texts as plain strings, a string list's lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "classlib/StringList.h"

namespace testing_support {

inline std::string S(std::string_view bytes) { return std::string(bytes); }

// The lines of `list` from line `from` on.
inline std::vector<std::string> Lines(const TStringList& list, int from = 0) {
  std::vector<std::string> lines;
  for (int i = from; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// `lines` as a text file of the string list's form: every line followed by CR LF.
inline std::string CrLfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testing_support
