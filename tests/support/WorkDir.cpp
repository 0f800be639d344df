/*
 * Gives each test a private working directory and the whole-file helpers it uses there. The
 * constructor remembers the old directory before entering the new one, and the destructor goes
 * back before deleting, so relative paths resolve inside the folder only while the object lives.
 */
#include "WorkDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::string MakeTempFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in this buffer, so
  // the pattern becomes the path returned.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

WorkDir::WorkDir() {
  path_ = MakeTempFolder("popravki-test");
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

WorkDir::~WorkDir() {
  // Passing an error code keeps these calls from throwing file system errors out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // Files a test made read-only must not keep the folder alive.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::string& path) {
  // Opening at the end makes tellg give the size; reading must then seek back to 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(std::size_t(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Not recursive: a subfolder counts as one entry.
std::size_t FilesIn(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Declared after a WorkDir in the same scope, this runs first, before the folder is removed.
ModeRestorer::~ModeRestorer() { ::chmod(path_.c_str(), mode_); }

}  // namespace testing_support
