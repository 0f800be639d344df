// The string list's line cutting: any bytes loaded, saved and loaded again give the same lines, the lines
// are the ones the file rules cut, and the saved bytes are exactly those lines each closed by CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/StringList.h"

namespace {

// The file rules, byte by byte: text ends at the first NUL; CR LF is one break, a lone CR or LF is one;
// a break at the very end opens no further line.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes seen since the last break, so a line is pending
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list.Line(i));
  return lines;
}

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_lines: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TStringList list;
  list.SetText(bytes);
  const std::vector<std::string> lines = Lines(list);
  // The reference never keeps CR, LF or NUL in a line, so this also holds the read lines free of them.
  Require(lines == ReferenceLines(bytes), "lines differ from the file rules");

  const AnsiString saved = list.Text();
  Require(saved.size() == list.TextLength(), "TextLength differs from the saved size");
  // Saved bytes: line, CR LF, line, CR LF, ... with no other CR, LF or NUL anywhere.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    Require(saved.compare(at, line.size(), line) == 0, "saved bytes do not hold the line");
    at += line.size();
    Require(saved.compare(at, 2, "\r\n") == 0, "a saved line is not closed by CR LF");
    at += 2;
  }
  Require(at == saved.size(), "saved bytes go on after the last line");

  TStringList again;
  again.SetText(saved);
  Require(Lines(again) == lines, "saving and loading again changed the lines");
  Require(again.Text() == saved, "a second save differs from the first");
  return 0;
}
