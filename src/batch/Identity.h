// What makes two names one database, and two files one script, within a run and across runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace batch {

// A database as the state knows it. A local file is its real path (every link and "." or ".." resolved),
// with the device and inode it had when identified beside it: a later run that finds another file at the
// path (a restore, a move, a volume renumbered) must not take it for a new database. A server database
// is its server's canonical form and the file name the server itself reports, so that an alias, a
// "host:path" and an "inet://" name of one file are one.
struct DatabaseIdentity {
  enum class Kind { File, Server };
  Kind kind = Kind::File;
  std::string key;  // File: the real path; Server: "host/port:" and the server's file name
  dev_t device = 0;
  ino_t inode = 0;
  bool found = false;  // File: the file existed when identified (otherwise the key is the path made absolute)

  bool SameFile(const DatabaseIdentity& other) const {
    return found && other.found && device == other.device && inode == other.inode;
  }
};

// A local file's identity: its real path, device and inode; a missing file is its path made absolute.
DatabaseIdentity LocalIdentity(const std::string& name);
// A server database's identity, from its name as given and the file name the server reported.
DatabaseIdentity ServerIdentity(std::string_view name, std::string_view serverFileName);

// The canonical server of a server database name: the host in lower case (an IPv6 address in brackets),
// "/" and the port, made explicit (3050 by default, a service name looked up): "host:path",
// "host/port:path", "[::1]/port:path" and "inet://host:port/path" of one server give one text. Empty for a
// name that is no server database (a local file).
std::string CanonicalServer(std::string_view name);
// The same for a server alone, as a credentials line names it: "host", "host/port", "[::1]/port",
// "inet://host:port"; or a whole server database name. Empty when `server` names none.
std::string CanonicalServerPart(std::string_view server);

// The statement that asks a server which file it opened, bytes as the server holds them.
extern const char* const kServerFileNameQuery;

// A script as the state knows it: the SHA-256 of its bytes, hexadecimal; the name is for people.
struct ScriptIdentity {
  std::string sha256;
  std::string name;
};
ScriptIdentity ScriptIdentityOf(std::string_view bytes, std::string name);

}  // namespace batch
