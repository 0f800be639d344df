// An operator who is not root, for tests of what a desktop user meets: the program (or any binary) run
// as the unprivileged account `nobody` through setpriv, with or without the group firebird, in folders
// given to that account. Tests run as root and drop privileges for their children only; the test
// process itself keeps root, so its own fixtures (databases, servers) stay as they are.
//
// `nobody` is on every Debian machine, so a test makes no account and leaves none behind.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class Operator {
 public:
  enum class Groups { None, Firebird };  // supplementary groups: none at all, or firebird alone

  // Why the tests of an operator cannot run here (this process is not root, or `nobody`, the group
  // firebird or setpriv is missing); empty when they can.
  static std::string Unavailable();

  // Makes a home folder of the operator's own, removed with the object.
  Operator();
  ~Operator();
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& home() const { return home_; }

  // The binary that runs `argv` as the operator, and its arguments: setpriv with the operator's user
  // and primary group and exactly `groups`.
  std::string Binary() const;
  std::vector<std::string> Arguments(const std::vector<std::string>& argv, Groups groups) const;
  // What the operator's environment holds in place of root's: HOME, the runtime and cache folders.
  std::map<std::string, std::string> Environment() const;

  // Gives `path`, and all it holds, to the operator.
  void Own(const std::string& path) const;

 private:
  std::string name_ = "nobody";
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_;
};

// The gid of the group firebird, which Debian's Firebird packages make; -1 when there is none.
gid_t FirebirdGroup();

// A lock folder of the test's own, for a child's FIREBIRD_LOCK: made as Debian's tmpfiles and the engine
// make /tmp/firebird, firebird:firebird 0770, so that an operator outside the group is refused by it as
// by the system's, while the system's folder, shared by every embedded test, is never touched.
class FirebirdLockFolder {
 public:
  FirebirdLockFolder();
  ~FirebirdLockFolder();  // removes it with whatever the engine left in it
  FirebirdLockFolder(const FirebirdLockFolder&) = delete;
  FirebirdLockFolder& operator=(const FirebirdLockFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether the engine's default lock folder /tmp/firebird is as Debian makes it (firebird:firebird 0770),
// so that an operator outside the group meets the refusal there too; a test never changes it.
bool SystemLockFolderIsTheGroups();

}  // namespace testing_support
