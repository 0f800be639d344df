#include "classlib/DatabaseNames.h"

#include <regex>

bool IsServerDatabaseName(std::string_view name) {
  // Each pattern is the part in front of what the server is given; that part must be followed by more.
  static const std::regex url("(?:inet|inet4|inet6|xnet|wnet)://");
  static const std::regex host(
      R"((?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*)"
      R"(|\[[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*\]))"
      R"((?:/[A-Za-z0-9_-]+)?:)");
  const char* const begin = name.data();
  const char* const end = begin + name.size();
  std::cmatch front;
  if (std::regex_search(begin, end, front, url, std::regex_constants::match_continuous))
    return std::size_t(front.length()) < name.size();
  if (!std::regex_search(begin, end, front, host, std::regex_constants::match_continuous)) return false;
  const char first = name[0];
  const bool drive =
      front.length() == 2 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
  return !drive && std::size_t(front.length()) < name.size();
}
