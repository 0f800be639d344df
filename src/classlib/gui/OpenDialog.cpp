#include "classlib/gui/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

bool TOpenDialog::Execute(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString filter = win1251::ToDisplay(Filter);
  const auto bar = filter.indexOf('|');
  dialog.setNameFilter(bar < 0 ? filter : filter.left(bar) + " (" + filter.mid(bar + 1) + ")");
  const QString current = QFile::decodeName(QByteArray::fromStdString(FileName));
  const QFileInfo info(current);
  if (info.isAbsolute() && info.dir().exists()) {
    dialog.setDirectory(info.dir());
    dialog.selectFile(info.fileName());
  } else {
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(current);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  return true;
}
