#include "batch/DatabaseList.h"

#include "batch/InputFile.h"

namespace batch {

bool ParseDatabaseList(std::string_view bytes, std::vector<std::string>& names, std::string& error) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  int number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      error = "line " + std::to_string(number) + " holds a NUL byte, which no file name can";
      return false;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t");
    names.emplace_back(line.substr(first, last - first + 1));
  }
  return true;
}

bool ReadDatabaseList(const std::string& file, std::vector<std::string>& names, std::string& error) {
  Input input;
  std::string reason;
  if (!ReadInput(file, input, reason)) {
    error = file + ": the list of databases cannot be read: " + reason;
    return false;
  }
  if (!ParseDatabaseList(input.bytes, names, reason)) {
    error = file + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace batch
