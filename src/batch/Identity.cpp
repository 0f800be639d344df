#include "batch/Identity.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "classlib/DatabaseNames.h"

namespace batch {

namespace {

constexpr std::array<std::string_view, 5> kUrlSchemes = {"inet://", "inet4://", "inet6://", "xnet://",
                                                         "wnet://"};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The port as a number in decimal: 3050 when none is given, a service name looked up in services(5).
std::string Port(std::string_view port) {
  if (port.empty()) return "3050";
  if (port.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t first = port.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(port.substr(first));
  }
  const std::string name(port);
  if (const servent* service = ::getservbyname(name.c_str(), "tcp"))
    return std::to_string(ntohs(std::uint16_t(service->s_port)));
  return Lower(port);
}

// "host" or "[v6]" at the front of `authority`, and what follows it.
std::size_t HostLength(std::string_view authority, std::string_view ends) {
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? authority.size() : close + 1;
  }
  const std::size_t end = authority.find_first_of(ends);
  return end == std::string_view::npos ? authority.size() : end;
}

}  // namespace

const char* const kServerFileNameQuery =
    "select cast(mon$database_name as varchar(1024) character set octets) from mon$database";

std::string CanonicalServer(std::string_view name) {
  if (!IsServerDatabaseName(name)) return {};
  for (const std::string_view scheme : kUrlSchemes) {
    if (!name.starts_with(scheme)) continue;
    if (scheme == "xnet://" || scheme == "wnet://") return std::string(scheme.substr(0, 4));
    const std::string_view rest = name.substr(scheme.size());
    const std::size_t slash = rest.find('/', HostLength(rest, "/"));
    // "inet://path" without a server part is this machine's server.
    if (slash == std::string_view::npos) return "localhost/3050";
    const std::string_view authority = rest.substr(0, slash);
    const std::size_t host = HostLength(authority, ":");
    const std::string_view port =
        host < authority.size() && authority[host] == ':' ? authority.substr(host + 1) : std::string_view();
    return Lower(authority.substr(0, host)) + "/" + Port(port);
  }
  const std::size_t host = HostLength(name, ":/");
  std::string_view port;
  if (host < name.size() && name[host] == '/') {
    const std::size_t colon = name.find(':', host);
    port = name.substr(host + 1, colon - host - 1);
  }
  return Lower(name.substr(0, host)) + "/" + Port(port);
}

std::string CanonicalServerPart(std::string_view server) {
  for (const std::string_view scheme : kUrlSchemes)
    if (server.starts_with(scheme) && server.find('/', scheme.size()) == std::string_view::npos)
      return CanonicalServer(std::string(server) + "/x");
  if (IsServerDatabaseName(server)) return CanonicalServer(server);
  return CanonicalServer(std::string(server) + ":x");
}

DatabaseIdentity LocalIdentity(const std::string& name) {
  DatabaseIdentity identity;
  identity.kind = DatabaseIdentity::Kind::File;
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    identity.key = real;
    std::free(real);
    struct stat st {};
    if (::stat(identity.key.c_str(), &st) == 0) {
      identity.found = true;
      identity.device = st.st_dev;
      identity.inode = st.st_ino;
    }
    return identity;
  }
  // Missing: it cannot run, and its name made absolute keeps it apart from others.
  if (!name.empty() && name[0] == '/') {
    identity.key = name;
  } else {
    char here[PATH_MAX];
    identity.key = (::getcwd(here, sizeof here) ? std::string(here) + "/" : std::string()) + name;
  }
  return identity;
}

DatabaseIdentity ServerIdentity(std::string_view name, std::string_view serverFileName) {
  DatabaseIdentity identity;
  identity.kind = DatabaseIdentity::Kind::Server;
  identity.key = CanonicalServer(name) + ":" + std::string(serverFileName);
  identity.found = true;
  return identity;
}

ScriptIdentity ScriptIdentityOf(std::string_view bytes, std::string name) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                     QCryptographicHash::Sha256);
  return {digest.toHex().toStdString(), std::move(name)};
}

}  // namespace batch
