// TOpenDialog: the open-file dialog, Qt's own file dialog (the same everywhere, and drivable by tests).
// Execute shows it modally and returns whether a file was chosen; FileName then holds it as the program's
// Windows-1251 text (a character the code page lacks becomes '?'), and the file is offered again, in its
// folder, at the next opening.
#pragma once

#include "classlib/Controls.h"

class QWidget;

class TOpenDialog : public TObject {
 public:
  // "Description|pattern": one file type, shown by its description, listing only names that match the
  // pattern in any letter case.
  AnsiString Filter;
  // Where the dialog starts while FileName names no folder of this machine; the working folder when
  // this names none either.
  AnsiString InitialDir;
  AnsiString FileName;
  bool HideReadOnly = true;  // no read-only check box (Qt's dialog has none)
  bool NoChangeDir = true;   // the working directory is left as it was (Qt's dialog never changes it)
  bool EnableSizing = true;  // the operator can resize the dialog

  // The chosen file need not exist; no extension is added; one file only. A name typed in a form Firebird
  // sends to a server (classlib/DatabaseNames.h) is kept as typed, not taken for a file in the folder.
  bool Execute(QWidget* parent = nullptr);

  // The file chosen last as Qt named it, in UTF-8, while FileName still is that choice's text; empty
  // otherwise. It holds what FileName lost: a character Windows-1251 lacks ("José", "数据.gdb"), or a
  // '?' that is the file's own.
  std::string ChosenName() const;

 private:
  // The last choice as Qt named it, and FileName as it was then: while FileName is unchanged, the next
  // opening starts from the real name, which the Windows-1251 text may have lost characters of.
  std::string chosenName_;  // UTF-8, as Qt gives file names
  AnsiString chosenText_;
};
