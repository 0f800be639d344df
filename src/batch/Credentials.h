// The logins of --credentials: "NAME USER PASSWORD" a line, NAME a database or a server.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace batch {

struct Login {
  std::string user, password;
};

class Credentials {
 public:
  // NAME as the file writes it: a server database (any form of SplitServerDatabase), a server alone
  // (CanonicalServerAlone), or a local database as it is given on the command line. The last line for a name
  // counts.
  void Add(std::string_view name, Login login);
  // The login for a database as given: its own line first, then its server's.
  std::optional<Login> For(std::string_view database) const;

 private:
  std::map<std::string, Login, std::less<>> logins_;
};

// Reads the lines of `bytes` into `credentials`. Fields are separated by blanks and tabs; NAME may be
// written in double quotes (a blank in it, `\"` and `\\` inside); the password is the rest of the line
// after the blanks that follow USER. Empty lines and lines beginning with '#' are none. A line with a
// NAME and no USER, or an unclosed quote, is refused with its number, and no password is quoted.
bool ParseCredentials(std::string_view bytes, Credentials& credentials, std::string& error);

// Reads the file (or pipe, see ReadInput) `file` and parses it. A regular file must be the operator's
// alone: no permission for the group or others. `error` is the whole reason, naming the file.
bool ReadCredentials(const std::string& file, Credentials& credentials, std::string& error);

}  // namespace batch
