// The main window: the chosen database's path, the progress display of a script run, and the buttons of
// the commands.
#pragma once

#include <memory>

#include "classlib/Controls.h"
#include "classlib/Journal.h"
#include "classlib/gui/Form.h"
#include "classlib/gui/OpenDialog.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "script/ExecuteScript.h"
#include "ui/WindowRunPresenter.h"

class TForm1 : public TForm {
  Q_OBJECT
 public:
  // Creates the components from the window's description, sets the decimal separator to ".", then
  // makes sure the activity log can be read and dates it. EFOpenError when "logscripts.txt" cannot be
  // read.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TSQLConnection Database;
  TLabeledEdit path;
  TLabel lblCount;
  TLabel Label1;
  TProgressBar ProgressBar;
  TButton Button1;
  TSQLQuery SQLQuery1{&Database};
  TOpenDialog OpenDialog1;
  TBitBtn BitBtn1;
  TButton Button2;
  TBitBtn BitBtn2;

  void Button1Click(TObject* Sender);
  void BitBtn1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  // Writes the log's pending entries; raises as the journal's Flush does, and the window then stays.
  void FormClose(TObject* Sender, TCloseAction& Action) override;
  void BitBtn2Click(TObject* Sender);

  bool ConnectDatabase();
  void ExecuteScript(AnsiString FileName);

  // The entries this window made, in order, for reading only.
  const TStringList& ActivityLog() const { return Log.Entries(); }

 private:
  // The window's stored description: creates and places the controls' views and gives every component
  // its designed settings.
  void CreateComponents();

  // The program is ending without a close: the entries the log could not take go to standard error.
  void ReportUnwritten() override;

  TJournal Log;
  WindowRunPresenter presenter_;
  ScriptTarget target_;
};

// The one main window while it exists, set from the start of its construction and cleared when that
// fails: for tests, which drive the window from outside. The program's own code reaches its main window
// as the application's main form (TApplication::SetMainForm), and nothing else.
extern TForm1* Form1;
