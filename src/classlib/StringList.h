// TStringList: an ordered list of byte lines with the class library's text-file rules and its
// name=value access.
//
// Lines are kept in one buffer with their end offsets beside it, not as separate strings: a script of a
// million short lines then costs little more than the file itself.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "classlib/Win1251.h"

class TStringList {
 public:
  TStringList() = default;

  int Count() const { return int(ends_.size()); }
  // Line i (0-based). The view is valid until the list next changes.
  std::string_view Line(int i) const;
  AnsiString operator[](int i) const { return AnsiString(Line(i)); }

  void Add(std::string_view line);
  void Put(int i, std::string_view line);
  void Delete(int i);
  void Clear();

  // Every line followed by CR LF.
  AnsiString Text() const;
  // Replaces the lines by those of `text`, cut by the file rules below.
  void SetText(AnsiString text);

  // Reads the whole file in one piece and cuts it into lines: CR, LF and CR LF each end a line, LF CR is
  // two breaks, a break at the very end adds no line, the first NUL ends the text, no byte-order mark is
  // recognised. Fails with EFOpenError "Cannot open file %s" (the name as given).
  void LoadFromFile(const AnsiString& fileName);

  // name=value lines. Names compare without regard to letter case; a line without "=" has no name.
  int IndexOfName(std::string_view name) const;
  AnsiString Names(int i) const;
  AnsiString Values(std::string_view name) const;
  // Replaces the named line in place, spelled as given here; appends it when absent; an empty value
  // removes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Size of Text() without building it.
  std::size_t TextLength() const { return data_.size() + 2 * ends_.size(); }

 private:
  std::size_t Begin(int i) const { return i == 0 ? 0 : ends_[std::size_t(i) - 1]; }

  AnsiString data_;                // all lines, back to back, without their breaks
  std::vector<std::size_t> ends_;  // end offset in data_ of each line
};

// Letter-case-blind comparison for the Latin and Cyrillic letters of Windows-1251.
bool SameText(std::string_view a, std::string_view b);
