// The parameter-marker scan against a plain reading of its rule: outside quoted text (', " and ` each
// open and close their own quoting), a colon not followed by a second colon starts a marker whose name
// runs to the next blank, comma, semicolon, ')', CR or LF; "::" is consumed whole and marks nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "db/SQLQuery.h"

namespace {

bool EndsName(char c) { return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n'; }

std::optional<std::string> ReferenceScan(std::string_view text) {
  enum class Where { Outside, InApostrophes, InDoubleQuotes, InBackquotes };
  Where where = Where::Outside;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (where) {
      case Where::InApostrophes:
        if (c == '\'') where = Where::Outside;
        break;
      case Where::InDoubleQuotes:
        if (c == '"') where = Where::Outside;
        break;
      case Where::InBackquotes:
        if (c == '`') where = Where::Outside;
        break;
      case Where::Outside:
        if (c == '\'') {
          where = Where::InApostrophes;
        } else if (c == '"') {
          where = Where::InDoubleQuotes;
        } else if (c == '`') {
          where = Where::InBackquotes;
        } else if (c == ':') {
          if (i + 1 < text.size() && text[i + 1] == ':') {
            i += 2;
            continue;
          }
          std::string name;
          for (std::size_t j = i + 1; j < text.size() && !EndsName(text[j]); ++j) name += text[j];
          return name;
        }
        break;
    }
    ++i;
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
