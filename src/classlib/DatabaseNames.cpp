#include "classlib/DatabaseNames.h"

#include <array>

// One pass from the front, each character looked at once and no recursion: a name may be as long as
// anything the operator can type or paste (a line edit takes 32,767 characters), and a matcher that
// recurses per character overflows the stack long before that.

namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether `host` is a host name: labels of letters, digits and hyphens, joined by dots, none empty and
// none beginning or ending with a hyphen.
bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  char previous = '.';  // the start counts as just after a dot
  for (const char c : host) {
    if (c == '.') {
      if (previous == '.' || previous == '-') return false;
    } else if (c == '-') {
      if (previous == '.') return false;
    } else if (!IsAlnum(c)) {
      return false;
    }
    previous = c;
  }
  return previous != '.' && previous != '-';
}

// The length of the host at the front of `name` when it is a bracketed IPv6 address ("[::1]"): hex
// digits, colons and dots, at least one colon, between the brackets. 0 when there is none.
std::size_t BracketedHostLength(std::string_view name) {
  if (name.empty() || name[0] != '[') return 0;
  bool colon = false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ']') return colon ? i + 1 : 0;
    if (c == ':')
      colon = true;
    else if (c != '.' && !IsHex(c))
      return 0;
  }
  return 0;
}

// The length of the front "host:", "host/port:" or "host/service:" of `name`, 0 when it has none.
std::size_t ServerFrontLength(std::string_view name) {
  // A host name holds no colon and no slash, so it ends at the first of either; a bracketed address ends
  // at its closing bracket.
  std::size_t i = BracketedHostLength(name);
  if (i == 0) {
    i = name.find_first_of(":/");
    if (i == std::string_view::npos || !IsHostName(name.substr(0, i))) return 0;
  }
  if (i < name.size() && name[i] == '/') {
    const std::size_t service = ++i;
    while (i < name.size() && (IsAlnum(name[i]) || name[i] == '_' || name[i] == '-')) ++i;
    if (i == service) return 0;
  }
  return i < name.size() && name[i] == ':' ? i + 1 : 0;
}

}  // namespace

bool IsServerDatabaseName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kUrlSchemes = {"inet://", "inet4://", "inet6://",
                                                                  "xnet://", "wnet://"};
  // Each front is the part before what the server is given, which must not be empty.
  for (const std::string_view scheme : kUrlSchemes)
    if (name.starts_with(scheme)) return name.size() > scheme.size();
  const std::size_t front = ServerFrontLength(name);
  if (front == 0) return false;
  const bool drive = front == 2 && IsLetter(name[0]);
  return !drive && front < name.size();
}
