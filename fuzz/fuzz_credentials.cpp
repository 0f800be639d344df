// The --credentials reader and the forms of a server's name. For every input: a refusal is one of the
// reader's three reasons with a line number in range, so no byte of a password can be in it; on success,
// the name of every line (read by a reference cut of its own, unquoted names only) has a login. Every
// server form is a fixed point of its own canonical form, and a split server database is split the
// same way again when written as "host/port:path".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "batch/Credentials.h"
#include "batch/ServerName.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool RefusalOfTheReader(const std::string& error, int lines) {
  if (error.rfind("line ", 0) != 0) return false;
  const std::size_t colon = error.find(": ");
  if (colon == std::string::npos) return false;
  const int number = std::atoi(error.substr(5, colon - 5).c_str());
  const std::string why = error.substr(colon + 2);
  return number >= 1 && number <= lines &&
         (why == "a name and a user are needed" || why == "the quoted name is not closed" ||
          why == "a blank must follow the quoted name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  batch::Credentials credentials;
  std::string error;
  std::istringstream in(bytes);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  if (!batch::ParseCredentials(bytes, credentials, error)) {
    Check(RefusalOfTheReader(error, lines));
    return 0;
  }
  std::istringstream again(bytes);
  for (std::string line; std::getline(again, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Fields are split at blanks and tabs only: a CR inside a line belongs to its field.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || line[first] == '"') continue;
    const std::string name = line.substr(first, line.find_first_of(" \t", first) - first);
    Check(credentials.For(name).has_value());
  }
  // Each line's text also as a name on its own.
  std::istringstream names(bytes);
  for (std::string name; std::getline(names, name);) {
    if (const auto server = batch::CanonicalServerAlone(name))
      Check(batch::CanonicalServerAlone(*server) == server);
    if (const auto split = batch::SplitServerDatabase(name)) {
      const auto same = batch::SplitServerDatabase(split->server + ":" + split->path);
      Check(same && same->server == split->server && same->path == split->path);
    }
  }
  return 0;
}
