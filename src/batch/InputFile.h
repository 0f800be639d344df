// Reading one input of popravki-batch whole (a list of databases, the credentials): a regular file of
// the work folder, or a pipe, never a folder or a device, and never a wait for ever on a pipe that no
// program writes to.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace batch {

struct Input {
  std::string bytes;
  struct stat status {};  // of what was read: a regular file, or a pipe (S_ISFIFO, S_ISSOCK)
};

// Reads `name` to its end:
// - "-", "/dev/stdin", "/dev/fd/N" and "/proc/self/fd/N" (what a shell's <(...) names): the descriptor
//   the program was started with, a pipe, a socket, a regular file or a terminal;
// - any other name through the work folder's one open (a link only where its owner may), a regular file,
//   or a named pipe opened without waiting for a writer; one that has had no writer for `writerWait`
//   seconds is refused.
// A termination request ends the read. Gives false and the reason (UTF-8, without the name) otherwise.
bool ReadInput(const std::string& name, Input& input, std::string& error, int writerWait = 10);

// Reads `file` with ReadInput and hands it to `parse`, which gives false and its reason for input it
// refuses. `error` is then the whole reason, naming the file (and, when it cannot be read, `what` it is).
bool ReadAndParse(const std::string& file, std::string_view what,
                  const std::function<bool(const Input&, std::string&)>& parse, std::string& error);

// Takes the next line off the front of `bytes`: up to an LF, without it and without a CR before it.
std::string_view NextLine(std::string_view& bytes);

}  // namespace batch
