#include "launcher/Launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "classlib/StandardError.h"
#include "classlib/gui/QtTranslations.h"

namespace launcher {

namespace {

constexpr const char* kName = "popravki-in-folder";
// The user's settings: ~/.config/popravki/popravki-in-folder.conf.
constexpr const char* kSettingsOrganization = "popravki";
constexpr const char* kLastFolderKey = "LastWorkFolder";

}  // namespace

bool DisplayAvailable() {
  for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  standard_error::Report(
      std::string("no display to ask for the work folder on (DISPLAY and WAYLAND_DISPLAY are "
                  "not set); give the folder on the command line: ") +
      kName + " /path/to/work");
  return false;
}

std::string FolderOf(const std::string& argument) {
  struct stat info {};
  if (::stat(argument.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return argument;
  // As dirname(1) has it: "a/b" gives "a", "b" gives ".", "/b" gives "/"; slashes at the end go first.
  std::string path = argument;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  path.erase(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

std::optional<std::string> AskForFolder(int& argc, char** argv) {
  QApplication application(argc, argv);
  qt_translations::Install();
  QSettings settings(kSettingsOrganization, kName);
  QString start = settings.value(kLastFolderKey).toString();
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  // Qt's own dialog, the same on every desktop, as the program's open dialog is; an empty caption
  // keeps Qt's own title, translated with its other texts.
  const QString chosen = QFileDialog::getExistingDirectory(
      nullptr, QString(), start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return std::nullopt;
  settings.setValue(kLastFolderKey, chosen);
  settings.sync();  // now, to say so when it cannot be kept
  if (settings.status() != QSettings::NoError)
    standard_error::Report("could not remember the folder in " + settings.fileName().toStdString());
  return QFile::encodeName(chosen).toStdString();
}

std::string ProgramBeside() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / "popravki";
}

int StartIn(const std::string& folder, const std::string& program) {
  if (::chdir(folder.c_str()) != 0) {
    const int error = errno;
    standard_error::Report({"cannot change to the folder " + folder, std::strerror(error)});
    return 1;
  }
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  const int error = errno;
  standard_error::Report({"cannot start " + program, std::strerror(error)});
  return 1;
}

}  // namespace launcher
