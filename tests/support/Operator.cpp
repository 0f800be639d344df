/*
 * Prepares what a test needs to start a child as the unprivileged account: the command line, the
 * environment and folders with the right owner. Nothing here starts the child or changes this
 * process's own ids. A test asks Unavailable first, since the constructor throws without the
 * account and changing owners takes root.
 */
#include "Operator.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "WorkDir.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

const char* const kSetpriv = "/usr/bin/setpriv";

// lchown changes a symbolic link itself, so a link inside a folder never gives away the file it
// points to.
void Chown(const std::string& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give " + path + " away");
}

}  // namespace

gid_t FirebirdGroup() {
  const group* g = ::getgrnam("firebird");
  return g ? g->gr_gid : gid_t(-1);
}

std::string Operator::Unavailable() {
  if (::geteuid() != 0) return "the tests of an operator drop root's privileges, and this process has none";
  if (!::getpwnam("nobody")) return "there is no account nobody";
  if (FirebirdGroup() == gid_t(-1)) return "there is no group firebird";
  if (::access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is missing";
  return {};
}

Operator::Operator() {
  const passwd* account = ::getpwnam(name_.c_str());
  if (!account) throw std::runtime_error("there is no account " + name_);
  uid_ = account->pw_uid;
  gid_ = account->pw_gid;
  home_ = MakeTempFolder("popravki-home");
  fs::create_directory(home_ + "/runtime");
  ::chmod((home_ + "/runtime").c_str(), 0700);
  // Comes last, so that the runtime folder, just made by root, changes hands too.
  Own(home_);
}

Operator::~Operator() {
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::string Operator::Binary() const { return kSetpriv; }

std::vector<std::string> Operator::Arguments(const std::vector<std::string>& argv, Groups groups) const {
  // With uid and gid 65534, no groups and argv {"/bin/true"}, the result is --reuid=65534
  // --regid=65534 --clear-groups -- /bin/true. The "--" keeps setpriv from taking the program's
  // options as its own.
  std::vector<std::string> args{"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_)};
  if (groups == Groups::Firebird)
    args.push_back("--groups=" + std::to_string(FirebirdGroup()));
  else
    args.push_back("--clear-groups");
  args.push_back("--");
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

std::map<std::string, std::string> Operator::Environment() const {
  return {{"HOME", home_},
          {"USER", name_},
          {"LOGNAME", name_},
          {"XDG_RUNTIME_DIR", home_ + "/runtime"},
          {"XDG_CACHE_HOME", home_ + "/.cache"},
          {"XDG_CONFIG_HOME", home_ + "/.config"}};
}

void Operator::Own(const std::string& path) const {
  Chown(path, uid_, gid_);
  // symlink_status does not follow links, so a link to a folder changes hands alone and the
  // folder's contents keep their owner.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) Chown(entry.path().string(), uid_, gid_);
}

FirebirdLockFolder::FirebirdLockFolder() {
  path_ = MakeTempFolder("popravki-lock");
  // Without an account firebird the folder stays root's; the operator's access then still depends
  // on the group.
  const passwd* firebird = ::getpwnam("firebird");
  Chown(path_, firebird ? firebird->pw_uid : 0, FirebirdGroup());
  ::chmod(path_.c_str(), 0770);
}

FirebirdLockFolder::~FirebirdLockFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The mask includes the setuid, setgid and sticky bits, so a folder with mode 01770 does not
// count.
bool SystemLockFolderIsTheGroups() {
  struct stat st {};
  return ::stat("/tmp/firebird", &st) == 0 && S_ISDIR(st.st_mode) && st.st_gid == FirebirdGroup() &&
         (st.st_mode & 07777) == 0770;
}

}  // namespace testing_support
