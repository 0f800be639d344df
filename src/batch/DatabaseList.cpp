/*
 * Turns a list of databases into names: ReadDatabaseList has ReadAndParse fetch the bytes and
 * hands them to ParseDatabaseList, which works on memory alone.
 */
#include "batch/DatabaseList.h"

#include "batch/InputFile.h"

namespace batch {

bool ParseDatabaseList(std::string_view bytes, std::vector<std::string>& names, std::string& error) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  int number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::string_view line = NextLine(bytes);
    // Names of the lines before a refused one are already in `names` and stay there.
    if (line.find('\0') != std::string_view::npos) {
      error = "line " + std::to_string(number) + " holds a NUL byte, which no file name can";
      return false;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t");
    // `last` is inclusive, hence the + 1: "  a b " has first 2 and last 4, so 3 characters, "a b".
    names.emplace_back(line.substr(first, last - first + 1));
  }
  return true;
}

bool ReadDatabaseList(const std::string& file, std::vector<std::string>& names, std::string& error) {
  return ReadAndParse(
      file, "list of databases",
      [&](const Input& input, std::string& reason) { return ParseDatabaseList(input.bytes, names, reason); },
      error);
}

}  // namespace batch
