#include "classlib/WorkFolderFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#ifdef POPRAVKI_OPEN_SEAM
#include "classlib/WorkFolderSeam.h"
#endif

namespace work_folder {

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

#ifdef POPRAVKI_OPEN_SEAM
seam::StepHook stepHook = nullptr;
void Step(std::string_view path) {
  if (stepHook) stepHook(path);
}
#else
void Step(std::string_view) {}
#endif

// As the kernel's own limit for one lookup.
constexpr int kMaxLinks = 40;

std::string UserName(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

bool MayFollow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// Puts the components of `path` in front of those still to walk, in order. A path ending in "/" ends in
// "." there, so that its last component must be a folder, as the kernel has it.
void PushFront(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

Descriptor OpenRoot() { return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// The file's kind as an errno value, for what is no regular file.
int NotRegular(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : ENXIO; }

class Walk {
 public:
  Walk(std::string_view name, int flags, mode_t mode) : flags_(flags), mode_(mode) {
    if (!name.empty() && name.front() == '/') ToRoot();
    rootFailed_ = !name.empty() && name.front() == '/' && !folder_ ? errno : 0;
    PushFront(pending_, name);
  }

  Opened Run() {
    if (rootFailed_ != 0) return Failed(rootFailed_);
    if (pending_.empty()) return Failed(ENOENT);
    while (!pending_.empty()) {
      const std::string component = std::move(pending_.front());
      pending_.pop_front();
      const bool last = pending_.empty();
      const std::string path = base_ + component;

      Step(path);
      Descriptor entry(::openat(Folder(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!entry) {
        const int error = errno;
        if (!last || error != ENOENT || !(flags_ & O_CREAT))
          return last ? AtLast(component, error) : Failed(error);
      } else {
        struct stat st {};
        Step(path);
        if (::fstatat(entry.get(), "", &st, AT_EMPTY_PATH) != 0) return Failed(errno);
        if (S_ISLNK(st.st_mode)) {
          if (!MayFollow(st)) return Refused(path, st.st_uid);
          Step(path);
          if (!Follow(entry)) return Failed(error_);
          continue;
        }
        if (!last) {
          if (!S_ISDIR(st.st_mode)) return Failed(ENOTDIR);
          folder_ = std::move(entry);
          base_ = path + "/";
          continue;
        }
        if (!S_ISREG(st.st_mode)) return AtLast(component, NotRegular(st));
      }

      // The last component: a regular file when it was looked at, or missing and to be made.
      Step(path);
      const int fd =
          ::openat(Folder(), component.c_str(), flags_ | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_);
      if (fd < 0 && errno == ELOOP) {
        // A link was put in its place meanwhile: it is looked at again, as any link is.
        if (++links_ > kMaxLinks) return Failed(ELOOP);
        pending_.push_front(component);
        continue;
      }
      if (fd < 0) return AtLast(component, errno);
      Descriptor file(fd);
      struct stat st {};
      if (::fstat(file.get(), &st) != 0) return AtLast(component, errno);
      // Swapped for something else between the look and the open; opened without waiting, closed unread.
      if (!S_ISREG(st.st_mode)) return AtLast(component, NotRegular(st));
      Opened out = AtLast(component, 0);
      out.file = std::move(file);
      return out;
    }
    return Failed(ENOENT);
  }

 private:
  int Folder() const { return folder_ ? folder_.get() : AT_FDCWD; }

  void ToRoot() {
    folder_ = OpenRoot();
    base_ = "/";
  }

  // Reads the link on the descriptor its owner was checked on and walks on from its target.
  bool Follow(const Descriptor& link) {
    if (++links_ > kMaxLinks) return Fail(ELOOP);
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(link.get(), "", target, sizeof target);
    if (n < 0) return Fail(errno);
    if (std::size_t(n) >= sizeof target) return Fail(ENAMETOOLONG);
    if (n == 0) return Fail(ENOENT);
    const std::string_view to(target, std::size_t(n));
    if (to.front() == '/') {
      ToRoot();
      if (!folder_) return Fail(errno);
    }
    // A relative target goes on from the folder that holds the link.
    PushFront(pending_, to);
    return true;
  }

  bool Fail(int error) {
    error_ = error;
    return false;
  }

  Opened Failed(int error) const {
    Opened out;
    out.error = error;
    return out;
  }

  // The walk has reached the folder of the last component.
  Opened AtLast(const std::string& component, int error) {
    Opened out;
    out.error = error;
    out.folder = folder_ ? std::move(folder_) : Descriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    out.last = component;
    out.followedLink = links_ > 0;
    return out;
  }

  Opened Refused(const std::string& path, uid_t owner) const {
    Opened out = Failed(EPERM);
    out.refusal = path + " is a link owned by user " + UserName(owner) + "; not followed";
    return out;
  }

  const int flags_;
  const mode_t mode_;
  std::deque<std::string> pending_;  // the components still to walk, in order
  Descriptor folder_;                // where the next component is looked up; none: the working directory
  std::string base_;                 // that folder's path as the walk reached it, with its "/"; or empty
  int links_ = 0;
  int error_ = 0;
  int rootFailed_ = 0;
};

}  // namespace

Opened Open(std::string_view name, int flags, mode_t mode) { return Walk(name, flags, mode).Run(); }

#ifdef POPRAVKI_OPEN_SEAM
namespace seam {
StepHook SetStepHook(StepHook hook) { return std::exchange(stepHook, hook); }
}  // namespace seam
#endif

}  // namespace work_folder
