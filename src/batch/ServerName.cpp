#include "batch/ServerName.h"

#include <netdb.h>

#include <array>
#include <charconv>

#include "classlib/DatabaseNames.h"

namespace batch {

namespace {

constexpr std::array<std::string_view, 3> kInetSchemes = {"inet://", "inet4://", "inet6://"};

// Plain ASCII ranges, so the answer does not depend on the locale and bytes above 127 are refused.
bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A host name (labels of letters, digits and hyphens joined by dots) or a bracketed IPv6 address.
bool IsHost(std::string_view host) {
  if (host.size() >= 3 && host.front() == '[' && host.back() == ']') {
    // Inside brackets only the characters are checked, and a colon is required: "[::1]" passes,
    // "[1.2]" does not.
    bool colon = false;
    for (const char c : host.substr(1, host.size() - 2)) {
      if (c == ':')
        colon = true;
      else if (c != '.' && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        return false;
    }
    return colon;
  }
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-' || host.back() == '-')
    return false;
  // Starting from '.' makes the first character count as the start of a label. The loop then
  // refuses "a..b", "a-.b" and "a.-b" but accepts "a--b".
  char previous = '.';
  for (const char c : host) {
    if (c == '.' ? previous == '.' || previous == '-' : c == '-' ? previous == '.' : !IsAlnum(c))
      return false;
    previous = c;
  }
  return true;
}

// A port as a number, a service name as its TCP port where the system knows it.
std::optional<std::string> Port(std::string_view port) {
  if (port.empty()) return "3050";
  int number = 0;
  const auto [at, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (failure == std::errc() && at == port.data() + port.size()) {
    if (number < 1 || number > 65535) return std::nullopt;
    // Printing the parsed number drops leading zeros, so "03050" and "3050" name one server.
    return std::to_string(number);
  }
  for (const char c : port)
    if (!IsAlnum(c) && c != '_' && c != '-') return std::nullopt;
  const std::string name = Lower(port);
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  // The entry holds the port in network byte order, hence ntohs. A name the system does not know
  // stays in the result as it is, in lower case.
  if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
    return std::to_string(ntohs(std::uint16_t(found->s_port)));
  return name;
}

std::optional<std::string> Canonical(std::string_view host, std::string_view port) {
  if (!IsHost(host)) return std::nullopt;
  const std::optional<std::string> number = Port(port);
  if (!number) return std::nullopt;
  return Lower(host) + "/" + *number;
}

// "host", "host:port", "[v6]" or "[v6]:port": the authority of a URL form.
std::optional<std::string> Authority(std::string_view authority) {
  // The colons of a bracketed address are not port separators, so there only one directly after
  // "]" counts. "db:" leaves an empty port, which Port turns into 3050.
  std::size_t colon = std::string_view::npos;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      colon = close + 1;
    }
  } else {
    colon = authority.find(':');
  }
  if (colon == std::string_view::npos) return Canonical(authority, "");
  return Canonical(authority.substr(0, colon), authority.substr(colon + 1));
}

// The text after an inet scheme, or none.
std::optional<std::string_view> AfterInetScheme(std::string_view name) {
  for (const std::string_view scheme : kInetSchemes)
    if (name.starts_with(scheme)) return name.substr(scheme.size());
  return std::nullopt;
}

}  // namespace

std::optional<ServerDatabase> SplitServerDatabase(std::string_view name) {
  if (const std::optional<std::string_view> rest = AfterInetScheme(name)) {
    const std::size_t slash = rest->find('/');
    // No "host/" (or an empty host): the client goes to this machine's server.
    if (slash == std::string_view::npos || slash == 0)
      return ServerDatabase{"localhost/3050", std::string(*rest)};
    if (slash + 1 >= rest->size()) return std::nullopt;
    const std::optional<std::string> server = Authority(rest->substr(0, slash));
    if (!server) return std::nullopt;
    return ServerDatabase{*server, std::string(rest->substr(slash + 1))};
  }
  // xnet:// and wnet:// name no host; a "://" later on belongs to the path.
  if (!IsServerDatabaseName(name) || name.starts_with("xnet://") || name.starts_with("wnet://"))
    return std::nullopt;
  // "host" or "[v6]", then "/port" or not, then ":" and the path.
  std::size_t hostEnd = name.starts_with('[') ? name.find(']') + 1 : name.find_first_of(":/");
  // Without a closing bracket hostEnd has wrapped round to 0; the host is then empty and Canonical
  // refuses it.
  const std::string_view host = name.substr(0, hostEnd);
  std::string_view port;
  if (name[hostEnd] == '/') {
    const std::size_t colon = name.find(':', hostEnd);
    // In "db/3051:/data/x.fdb" hostEnd is 2 and the colon is at 7, so the port is the 4 characters
    // from 3 and the path starts at 8.
    port = name.substr(hostEnd + 1, colon - hostEnd - 1);
    hostEnd = colon;
  }
  const std::optional<std::string> server = Canonical(host, port);
  if (!server) return std::nullopt;
  return ServerDatabase{*server, std::string(name.substr(hostEnd + 1))};
}

std::optional<std::string> CanonicalServerAlone(std::string_view text) {
  if (const std::optional<std::string_view> rest = AfterInetScheme(text)) {
    std::string_view authority = *rest;
    if (authority.ends_with('/')) authority.remove_suffix(1);
    // A slash still left after the one allowed at the end means a path, so this is not a server
    // alone.
    if (authority.find('/') != std::string_view::npos) return std::nullopt;
    return Authority(authority);
  }
  const std::size_t slash = text.starts_with('[') ? text.find(']') + 1 : text.find('/');
  if (slash == std::string_view::npos || slash >= text.size()) return Canonical(text, "");
  if (text[slash] != '/') return std::nullopt;
  const std::string_view port = text.substr(slash + 1);
  if (port.empty()) return std::nullopt;
  return Canonical(text.substr(0, slash), port);
}

}  // namespace batch
