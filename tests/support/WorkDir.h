// A fresh temporary folder that becomes the working directory for the life of the object, and is
// removed afterwards with everything in it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace testing_support {

// Makes a new folder "<prefix>-XXXXXX" under $TMPDIR (or /tmp) and returns its path.
std::string MakeTempFolder(const std::string& prefix);

class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  // Absolute path of `name` inside the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
  std::string previous_;
};

// Whole-file helpers for fixtures; they fail the test (via exceptions) rather than return errors.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// How many entries `folder` holds.
std::size_t FilesIn(const std::string& folder);

// Puts a folder's or file's mode back to `mode` when the test ends, however it ends, so that a test may
// close a folder and the work folder can still be removed.
class ModeRestorer {
 public:
  ModeRestorer(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) {}
  ~ModeRestorer();
  ModeRestorer(const ModeRestorer&) = delete;
  ModeRestorer& operator=(const ModeRestorer&) = delete;

 private:
  std::string path_;
  mode_t mode_;
};

}  // namespace testing_support
