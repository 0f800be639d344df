// One Firebird server however a name writes it: "host:path", "host/port:path", "[::1]/port:path" and
// "inet://host:port/path" all name the server "host/port", the host in lower case and the port made
// explicit (3050 when none is given, a service name read as its port).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace batch {

struct ServerDatabase {
  std::string server;  // "host/port", canonical
  std::string path;    // what the server is given: a path or an alias, as written
};

// The server and path of a database name the client sends to a server (IsServerDatabaseName) in the
// TCP forms ("inet://alias", without a host, is this machine's server: localhost/3050); none for a local
// file and for the xnet:// and wnet:// forms, which name no host.
std::optional<ServerDatabase> SplitServerDatabase(std::string_view name);

// The canonical form of a server written alone: "host", "host/port", "[::1]", "[::1]/port",
// "inet://host", "inet://host:port" (a "/" after it allowed). None when `text` is no such form.
std::optional<std::string> CanonicalServerAlone(std::string_view text);

}  // namespace batch
