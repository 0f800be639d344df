// The --databases list reader, against a reference cut written with the standard library's own line
// and trim tools: an optional UTF-8 byte-order mark at the start, lines at LF with a CR before it
// dropped, blanks and tabs at either end trimmed, empty lines and '#' lines none; a NUL refuses the list
// with the number of its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "batch/DatabaseList.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names{"kept"};  // the reader appends
  std::string error;
  const bool ok = batch::ParseDatabaseList(bytes, names, error);

  std::string text = bytes;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::istringstream in(text);
  std::vector<std::string> expected{"kept"};
  int number = 0, nul = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (nul == 0 && line.find('\0') != std::string::npos) nul = number;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    expected.push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
  }
  if (nul != 0) {
    Check(!ok);
    Check(error == "line " + std::to_string(nul) + " holds a NUL byte, which no file name can");
    return 0;
  }
  Check(ok);
  Check(names == expected);
  return 0;
}
