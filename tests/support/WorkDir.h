// A fresh temporary folder that becomes the working directory for the life of the object, and is
// removed afterwards with everything in it.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace testing_support
