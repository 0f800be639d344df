// Which database names Firebird's client sends to a server. Such a name means something only to that
// server, so whoever is handed one (the open dialog, the connection) keeps it exactly as typed.
#pragma once

#include <string_view>

// Whether `name` names a database on a Firebird server, in any form the client takes for one:
// - "host:rest", "host/port:rest" or "host/service:rest", the host a name, an IPv4 address or a bracketed
//   IPv6 address, and `rest` not empty: a path the server resolves (POSIX, Windows with a drive letter or
//   UNC, relative) or an alias of the server's databases.conf;
// - the URL forms "inet://", "inet4://", "inet6://", "xnet://" and "wnet://" followed by anything.
// A single letter before the colon is the drive of a Windows path ("C:\IBBases\X.GDB"), not a host.
// Every other name is a file of this machine.
bool IsServerDatabaseName(std::string_view name);
