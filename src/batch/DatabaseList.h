// The lists of databases popravki-batch is given with --databases: one name a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace batch {

// Appends the names of `bytes` to `names`, in order: a UTF-8 byte-order mark at the very start is
// skipped (a list saved by Notepad); a line ends at LF, and a CR before it is dropped; blanks and tabs
// at either end are not part of the name; empty lines and lines whose first other character is '#' are
// none. A NUL byte cannot be in a file name: it refuses the list, and `error` names its line.
bool ParseDatabaseList(std::string_view bytes, std::vector<std::string>& names, std::string& error);

// Reads the list `file` ("-" standard input, or a pipe, see ReadInput) and parses it. `error` is the
// whole reason, naming the list.
bool ReadDatabaseList(const std::string& file, std::vector<std::string>& names, std::string& error);

}  // namespace batch
