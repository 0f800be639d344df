#include "launcher/Launcher.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "classlib/StandardError.h"
#include "classlib/gui/MessageBoxes.h"
#include "classlib/gui/QtTranslations.h"

namespace launcher {

namespace {

constexpr const char* kName = "popravki-in-folder";
// The user's settings: ~/.config/popravki/popravki-in-folder.conf.
constexpr const char* kSettingsOrganization = "popravki";
constexpr const char* kLastFolderKey = "LastWorkFolder";

// The box for a lock folder this user may not use. %1: the folder, %2: the user's name.
constexpr const char* kNoLockFolderTitle = "Нет доступа к локальным базам данных";
constexpr const char* kNoLockFolderText =
    "Для локальных файлов баз данных нужен доступ к папке %1: добавьте себя в группу firebird "
    "(sudo adduser %2 firebird) и войдите в систему заново; или используйте имя сервера.";
constexpr const char* kGoOnAnyway = "Продолжить";
constexpr const char* kQuit = "Выход";

// The box for a folder the launcher cannot enter. %1: the folder, %2: why.
constexpr const char* kNoFolderTitle = "Рабочая папка недоступна";
constexpr const char* kNoFolderText = "Не удалось войти в папку %1: %2. Программа не запущена.";
constexpr const char* kNoSuchFolder = "её нет";
constexpr const char* kNotAFolder = "это не папка";
constexpr const char* kMayNotEnter = "нет прав на вход в неё";
constexpr const char* kClose = "Закрыть";

// The name of the user the launcher runs for, as adduser takes it; the number when the system knows none.
std::string UserName() {
  const uid_t uid = ::getuid();
  if (const passwd* entry = ::getpwuid(uid); entry && *entry->pw_name) return entry->pw_name;
  return std::to_string(uid);
}

// Whether the desktop has a display to show a box on; from a terminal without one there is no one to show
// it to.
bool OnDesktop() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

// Runs `show` with the application object a box needs, which lives only as long as the box.
template <class Show>
auto WithApplication(Show show) {
  int argc = 1;
  char name[] = "popravki-in-folder";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  qt_translations::Install();
  return show();
}

// A name as the program's reports give it: UTF-8, or read as Windows-1251 when it is not.
QString Readable(const std::string& name) { return QString::fromStdString(standard_error::Readable(name)); }

// Why a folder cannot be entered, in Russian for the ways the launcher meets; the system's own words,
// in the locale's language, for the rest.
QString WhyNotEntered(int error) {
  switch (error) {
    case ENOENT:
      return QString::fromUtf8(kNoSuchFolder);
    case ENOTDIR:
      return QString::fromUtf8(kNotAFolder);
    case EACCES:
    case EPERM:
      return QString::fromUtf8(kMayNotEnter);
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

}  // namespace

std::unique_ptr<QMessageBox> CannotEnterBox(const std::string& folder, int error) {
  const QString name = Readable(folder);
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromUtf8(kNoFolderTitle),
                                           QString::fromUtf8(kNoFolderText).arg(name, WhyNotEntered(error)));
  box->setTextFormat(Qt::PlainText);  // a folder's name may hold "<"
  QPushButton* close = box->addButton(QString::fromUtf8(kClose), QMessageBox::AcceptRole);
  box->setDefaultButton(close);
  box->setEscapeButton(close);
  boxes::KeepRunsWhole(*box, {name});
  return box;
}

std::unique_ptr<QMessageBox> LockFolderBox(const std::string& folder, const std::string& user) {
  const QString name = QFile::decodeName(folder.c_str());
  const QString userName = QString::fromLocal8Bit(user.c_str());
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromUtf8(kNoLockFolderTitle),
                                           QString::fromUtf8(kNoLockFolderText).arg(name, userName));
  box->setTextFormat(Qt::PlainText);
  QPushButton* goOn = box->addButton(QString::fromUtf8(kGoOnAnyway), QMessageBox::AcceptRole);
  QPushButton* quit = box->addButton(QString::fromUtf8(kQuit), QMessageBox::RejectRole);
  box->setDefaultButton(goOn);
  box->setEscapeButton(quit);
  boxes::KeepRunsWhole(*box, {name, QString("sudo adduser %1 firebird").arg(userName)});
  return box;
}

std::string LockFolder() {
  const char* set = std::getenv("FIREBIRD_LOCK");
  std::string folder = set && *set ? set : "/tmp/firebird";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool MayUseLockFolder(const std::string& folder) {
  return ::access(folder.c_str(), R_OK | W_OK | X_OK) == 0 || errno == ENOENT;
}

bool GoOnDespiteLockFolder() {
  const std::string folder = LockFolder();
  if (MayUseLockFolder(folder)) return true;
  const std::string user = UserName();
  // The same report as the program's, for the desktop session's journal.
  std::fprintf(stderr,
               "%s: local database files need access to %s: add yourself to the group firebird (sudo adduser "
               "%s firebird) and log in again; or use a server name\n",
               kName, folder.c_str(), user.c_str());
  if (!OnDesktop()) return true;
  return WithApplication([&] {
    const std::unique_ptr<QMessageBox> box = LockFolderBox(folder, user);
    box->exec();
    return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
  });
}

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
  // A name that is not there is no file of a folder: it is the folder the launcher cannot enter.
  if (::stat(argument.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return argument;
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
    if (OnDesktop()) WithApplication([&] { CannotEnterBox(folder, error)->exec(); });
    return 1;
  }
  if (!GoOnDespiteLockFolder()) return 0;
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  const int error = errno;
  standard_error::Report({"cannot start " + program, std::strerror(error)});
  return 1;
}

}  // namespace launcher
