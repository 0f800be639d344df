// Opening a file by its name in the work folder, a folder that other users may be able to write.
//
// Anyone who may write the folder may put a symbolic link in place of one of its names. Followed, such a
// link makes the program read or write, with its own rights, whatever file the other user points it at.
// So a link is followed only when the user the program runs as, or root, owns it; any other link is
// treated as a file that cannot be opened. The name is walked one component at a time on descriptors,
// each link read from the very descriptor whose owner was checked, so a link swapped in between two steps
// is met by the next step, never followed unchecked.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace work_folder {

// A descriptor closed on every path out.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Opened {
  // The open regular file; none when the open failed.
  Descriptor file;
  // The folder the last component was looked up in (an O_PATH descriptor), and that component's name:
  // where the file is, or would be made, once every link on the way has been followed. Set whenever the
  // walk got as far as the last component, also when that one is missing.
  Descriptor folder;
  std::string last;
  // Whether a link was followed on the way.
  bool followedLink = false;
  // Why there is no file: an errno value.
  int error = 0;
  // Set when a link was not followed: the one line that says so, UTF-8, for standard error, for instance
  // "logscripts.txt is a link owned by user nobody; not followed". `error` is then EPERM.
  std::string refusal;
};

// Opens `name` (a relative name against the working directory) with `flags`: O_RDONLY, O_WRONLY or O_RDWR,
// with O_APPEND or O_CREAT (then with `mode`) as wanted; O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are always
// added. Only a regular file is opened: a FIFO, a folder, a device or a socket is never opened at all,
// or, when swapped in during the open, closed again at once (ENXIO, EISDIR). At most 40 links are followed
// (ELOOP). The working directory itself is the operator's and is not looked at.
Opened Open(std::string_view name, int flags, mode_t mode = 0666);

}  // namespace work_folder
