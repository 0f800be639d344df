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

// A string list holding `lines`, in order.
inline TStringList ListOf(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// The message of the `E` that `f` raises, or "<nothing raised>".
template <typename E, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<nothing raised>";
}

// `lines` as a text file of the string list's form: every line followed by CR LF.
inline std::string CrLfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The lines of a saved activity log's text after its first line (the date line), each without its CR LF.
inline std::vector<std::string> LinesAfterTheDate(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = text.find("\r\n");
  if (at == std::string::npos) return lines;
  for (at += 2; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace testing_support
