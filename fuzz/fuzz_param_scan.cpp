// The parameter-marker scan against a reading of its rule that shares nothing with the scan's own loop.
// The rule: the apostrophe, the double quotation mark and the backquote each switch between outside and
// inside quoted text, whichever of the three opened it; a colon outside quoted text that is not directly
// followed by a second colon begins a parameter name, which runs up to the next blank, comma, semicolon,
// ')', CR or LF; two colons in a row begin none.
//
// Read as counting: since every mark switches, a byte stands outside quoted text exactly when an even
// number of marks comes before it. Colons are no marks, so a run of consecutive colons lies wholly
// outside or wholly inside; outside, its colons pair off from the left, and a run of odd length leaves
// its last colon to begin a name. The marker is the first such colon.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SQLQuery.h"

namespace {

bool IsMark(char c) { return c == '\'' || c == '"' || c == '`'; }
bool EndsName(char c) { return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n'; }

std::optional<std::string> ReferenceScan(std::string_view text) {
  // marksBefore[i]: how many marks stand before byte i.
  std::vector<std::size_t> marksBefore(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    marksBefore[i + 1] = marksBefore[i] + (IsMark(text[i]) ? 1 : 0);

  for (std::size_t start = 0; start < text.size();) {
    if (text[start] != ':') {
      ++start;
      continue;
    }
    std::size_t end = start;  // one past the run of colons that begins at `start`
    while (end < text.size() && text[end] == ':') ++end;
    const bool outside = marksBefore[start] % 2 == 0;
    if (outside && (end - start) % 2 == 1) {
      const std::string_view rest = text.substr(end);
      std::size_t length = 0;
      while (length < rest.size() && !EndsName(rest[length])) ++length;
      return std::string(rest.substr(0, length));
    }
    start = end;
  }
  return std::nullopt;
}

std::string Shown(const std::optional<std::string>& name) { return name ? "\"" + *name + "\"" : "none"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> expected = ReferenceScan(text);
  const std::optional<AnsiString> found = db::FindParameter(text);
  if (found != expected) {
    std::fprintf(stderr, "fuzz_param_scan: found %s, expected %s\n", Shown(found).c_str(),
                 Shown(expected).c_str());
    std::abort();
  }
  return 0;
}
