#include "batch/Credentials.h"

#include "batch/InputFile.h"
#include "batch/ServerName.h"

namespace batch {

namespace {

// The keys of a name, most particular first: "database" server and path, "server", or the name as
// given.
std::string DatabaseKey(const ServerDatabase& database) {
  return "database " + database.server + ":" + database.path;
}
std::string ServerKey(const std::string& server) { return "server " + server; }
std::string NameKey(std::string_view name) { return "name " + std::string(name); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// The next field of `text`, taken off its front.
std::string_view Word(std::string_view& text) {
  SkipBlanks(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

}  // namespace

void Credentials::Add(std::string_view name, Login login) {
  // A server alone first: "inet://host:port" names a server here, not an alias on this machine's.
  // A bare word ("branch1") is a server alone and could be a local file too. Every name is found as
  // written as well.
  if (const std::optional<std::string> server = CanonicalServerAlone(name))
    logins_[ServerKey(*server)] = login;
  else if (const std::optional<ServerDatabase> database = SplitServerDatabase(name))
    logins_[DatabaseKey(*database)] = login;
  logins_[NameKey(name)] = std::move(login);
}

std::optional<Login> Credentials::For(std::string_view database) const {
  const auto find = [&](const std::string& key) -> std::optional<Login> {
    if (const auto it = logins_.find(key); it != logins_.end()) return it->second;
    return std::nullopt;
  };
  if (auto login = find(NameKey(database))) return login;
  if (const std::optional<ServerDatabase> server = SplitServerDatabase(database)) {
    if (auto login = find(DatabaseKey(*server))) return login;
    return find(ServerKey(server->server));
  }
  return std::nullopt;
}

bool ParseCredentials(std::string_view bytes, Credentials& credentials, std::string& error) {
  int number = 0;
  while (!bytes.empty()) {
    ++number;
    std::string_view line = NextLine(bytes);
    SkipBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    const auto refuse = [&](const char* why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::string name;
    if (line.front() == '"') {
      std::size_t i = 1;
      for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        name += line[i];
      }
      if (i >= line.size()) return refuse("the quoted name is not closed");
      line.remove_prefix(i + 1);
      if (!line.empty() && !IsBlank(line.front())) return refuse("a blank must follow the quoted name");
    } else {
      name = Word(line);
    }
    const std::string_view user = Word(line);
    if (name.empty() || user.empty()) return refuse("a name and a user are needed");
    SkipBlanks(line);
    credentials.Add(name, Login{std::string(user), std::string(line)});
  }
  return true;
}

bool ReadCredentials(const std::string& file, Credentials& credentials, std::string& error) {
  return ReadAndParse(
      file, "credentials",
      [&](const Input& input, std::string& reason) {
        // A pipe is the operator's own for its life; a file lasts, and others may read it.
        if (S_ISREG(input.status.st_mode) && (input.status.st_mode & 077) != 0) {
          reason = "refused: a credentials file must be of mode 0600 or stricter";
          return false;
        }
        return ParseCredentials(input.bytes, credentials, reason);
      },
      error);
}

}  // namespace batch
