// Entries of the file system that are not regular files (a FIFO, a folder, a socket, a device, and links
// to them), made under a given name for tests of what must refuse them without waiting on them.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace testing_support {

enum class Special { Fifo, Folder, Socket, Device, LinkToFifo, LinkToFolder, LinkToDevice };

struct SpecialCase {
  const char* name;
  Special kind;
};
inline void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

// What `path` is, without following a link ("link to fifo" for one that does): "file", "fifo", "folder",
// "socket", "device", "none".
inline std::string EntryKind(const std::string& path, bool followed = false) {
  struct stat st {};
  if ((followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return "none";
  if (S_ISLNK(st.st_mode)) return "link to " + EntryKind(path, true);
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "device";
  return "other";
}

// Makes `path` (a name in the working folder) an entry of `kind`; a link leads to `path` + "-target", or
// to /dev/null for a device. False when it cannot be made here: a device node needs root.
inline bool MakeSpecial(const std::string& path, Special kind) {
  const std::string target = path + "-target";
  switch (kind) {
    case Special::Fifo:
      return ::mkfifo(path.c_str(), 0666) == 0;
    case Special::Folder:
      return std::filesystem::create_directory(path);
    case Special::Socket: {
      // The socket's file stays once the socket itself is closed.
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      return bound;
    }
    case Special::Device:
      // The same device as /dev/null: reading it ends at once, so a faulty reader cannot run away.
      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Special::LinkToFifo:
      return ::mkfifo(target.c_str(), 0666) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
    case Special::LinkToFolder:
      return std::filesystem::create_directory(target) && ::symlink(target.c_str(), path.c_str()) == 0;
    case Special::LinkToDevice:
      return ::symlink("/dev/null", path.c_str()) == 0;
  }
  return false;
}

// One row of each kind, for a table of tests.
inline constexpr SpecialCase kSpecialCases[] = {{"Fifo", Special::Fifo},
                                                {"Folder", Special::Folder},
                                                {"Socket", Special::Socket},
                                                {"Device", Special::Device},
                                                {"LinkToAFifo", Special::LinkToFifo},
                                                {"LinkToAFolder", Special::LinkToFolder},
                                                {"LinkToADevice", Special::LinkToDevice}};

}  // namespace testing_support
