/*
 * Makes the keys that tell databases and scripts apart: a local file by its resolved path, device
 * and inode, a server database by its server and the file that server opened, a script by the
 * SHA-256 of its bytes. A server database's key needs a connection first, to run the file name
 * query.
 */
#include "batch/Identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "batch/ServerName.h"
#include "classlib/DatabaseNames.h"

namespace batch {

// As octets the name comes back byte for byte, not converted to the connection's character set.
const char* const kServerFileNameQuery =
    "select cast(mon$database_name as varchar(1024) character set octets) from mon$database";

std::string CanonicalServer(std::string_view name) {
  if (!IsServerDatabaseName(name)) return {};
  // xnet:// and wnet:// name no host: each is one server of this machine.
  for (const std::string_view scheme : {std::string_view("xnet://"), std::string_view("wnet://")})
    if (name.starts_with(scheme)) return std::string(scheme.substr(0, 4));
  const std::optional<ServerDatabase> split = SplitServerDatabase(name);
  return split ? split->server : std::string();
}

std::string CanonicalServerPart(std::string_view server) {
  // Only what is not a server alone is read as a database name; empty when neither fits.
  if (const std::optional<std::string> alone = CanonicalServerAlone(server)) return *alone;
  return CanonicalServer(server);
}

DatabaseIdentity LocalIdentity(const std::string& name) {
  DatabaseIdentity identity;
  identity.kind = DatabaseIdentity::Kind::File;
  // Symbolic links are resolved, so two links to one file give one key. The buffer is realpath's
  // own allocation, hence the free.
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    identity.key = real;
    std::free(real);
    struct stat st {};
    // If the file goes away in between, the key stays and `found` remains false.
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
    // In /srv, "x/a.fdb" becomes "/srv/x/a.fdb"; ".." is left unresolved, and without a current
    // directory the name stands as given.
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
