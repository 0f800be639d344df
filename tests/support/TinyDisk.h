// A small file system of its own that can be filled up: a tmpfs mounted on a new folder for the life of
// the object. Only root may mount one; mounted() says whether it worked.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_support {

class TinyDisk {
 public:
  // `size` as the mount option takes it ("64k").
  TinyDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    std::filesystem::create_directory(folder_);
    const std::string options = "size=" + size;
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace testing_support
