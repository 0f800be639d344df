// TOpenDialog: the open-file dialog. Execute shows it modally and returns whether a file was chosen;
// FileName then holds it, as the file system names it, and is offered again at the next opening.
#pragma once

#include "classlib/Controls.h"

class QWidget;

class TOpenDialog : public TObject {
 public:
  AnsiString Filter;      // "Description|pattern"
  AnsiString InitialDir;  // where the dialog starts while FileName names no folder of this machine
  AnsiString FileName;
  bool HideReadOnly = true;  // no read-only check box
  bool NoChangeDir = true;   // the working directory is left as it was
  bool EnableSizing = true;

  bool Execute(QWidget* parent = nullptr);
};
