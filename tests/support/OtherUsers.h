// Other users of a shared work folder, for tests run as root: links planted by another user (`nobody`),
// and work done as an operator who is not root. Each is a forked child that has given up root as
// `setpriv --reuid --regid --clear-groups` does. PlantLinkAs makes only system calls between fork and
// exit, so it is safe in a test process with threads of its own; RunAs and ResultAs are as safe as the
// work given them (in a process without threads, any work).
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testing_support {

// The user who plants links: nobody, in group nogroup.
inline constexpr uid_t kNobody = 65534;
// An operator who is not root; no account needs to exist for the number.
inline constexpr uid_t kOperator = 4000;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs `work` in a child that has become `uid` (group `uid` too, no other groups) and returns its exit
// status, or -1 when it could not become that user or did not exit.
inline int RunAs(uid_t uid, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
      ::_exit(255);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

// The text `work` returns in a child that has become `uid`, or "<could not run as the user>".
inline std::string ResultAs(uid_t uid, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  const int status = RunAs(uid, [&] {
    ::close(fds[0]);
    const std::string text = work();
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) return 1;
      done += std::size_t(n);
    }
    return 0;
  });
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  ::close(fds[0]);
  return status == 0 ? text : "<could not run as the user>";
}

// Makes `name` a symbolic link to `target`, made by `uid` and so owned by that user, in place of whatever
// `name` was, in one rename. The folder of `name` must let that user write. True when made.
inline bool PlantLinkAs(uid_t uid, const std::string& target, const std::string& name) {
  const std::string temporary = name + ".planting";
  const char* t = target.c_str();
  const char* tmp = temporary.c_str();
  const char* n = name.c_str();
  return RunAs(uid, [=] { return ::symlink(t, tmp) == 0 && ::rename(tmp, n) == 0 ? 0 : 1; }) == 0;
}

// The owner of the entry `path` itself, a link not followed.
inline uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

}  // namespace testing_support
