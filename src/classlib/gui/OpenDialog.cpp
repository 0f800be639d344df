#include "classlib/gui/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "classlib/DatabaseNames.h"

namespace {

// The name of a path without its folders; a designed Windows path ("C:\IBBases\X.GDB") splits at its
// backslashes as well.
QString NamePart(const QString& path) {
  return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);  // -1 + 1 == 0
}

// "Description|pattern" as one Qt name filter; the dialog shows only the description.
QString NameFilter(const QString& filter) {
  const auto bar = filter.indexOf('|');
  if (bar < 0) return filter;
  const QString description = filter.left(bar);
  QString patterns = filter.mid(bar + 1);
  patterns.replace(';', ' ');
  return description + " (" + patterns + ")";
}

}  // namespace

std::string TOpenDialog::ChosenName() const {
  return !chosenText_.empty() && FileName == chosenText_ ? chosenName_ : std::string();
}

bool TOpenDialog::Execute(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name of a file that does not exist is a choice
  dialog.setSizeGripEnabled(EnableSizing);
  if (!EnableSizing) dialog.setFixedSize(dialog.sizeHint());
  // Without a filter every file is listed; with one, only matching names, in any letter case (Qt's
  // file model matches without regard to case unless told otherwise).
  if (!Filter.empty()) dialog.setNameFilter(NameFilter(win1251::ToDisplay(Filter)));

  const std::string chosenName = ChosenName();
  const QString current =
      !chosenName.empty() ? QString::fromStdString(chosenName) : win1251::ToDisplay(FileName);
  const QFileInfo info(current);
  const QString initialDir = win1251::ToDisplay(InitialDir);
  if (info.isAbsolute() && info.dir().exists()) {
    // The last choice (or a designed path of this machine): its folder, its name.
    dialog.setDirectory(info.dir());
    dialog.selectFile(info.fileName());
  } else {
    if (!initialDir.isEmpty() && QDir(initialDir).exists())
      dialog.setDirectory(initialDir);
    else
      dialog.setDirectory(QDir::currentPath());
    // A server name is offered whole; a path of a folder that is not here (the designed Windows
    // default) by its name alone.
    dialog.selectFile(IsServerDatabaseName(FileName) ? current : NamePart(current));
  }

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  QString chosen = dialog.selectedFiles().front();
  // The dialog takes every typed name for a file in its folder; a server-form name is taken as typed.
  QString folder = dialog.directory().absolutePath();
  if (!folder.endsWith('/')) folder += '/';
  if (chosen.startsWith(folder)) {
    const QString typed = chosen.mid(folder.size());
    if (IsServerDatabaseName(win1251::FromDisplay(typed))) chosen = typed;
  }
  FileName = win1251::FromDisplay(chosen);
  chosenName_ = chosen.toStdString();
  chosenText_ = FileName;
  return true;
}
