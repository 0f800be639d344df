/*
 * Turns button clicks into calls of the correction and connection functions. The corrections share
 * one target_, which refers to this window's own query, label, bar, log and presenter, so a run
 * changes the window directly. Closing flushes the log; entries still pending at an end without a
 * close go to standard error.
 */
#include "ui/mdMain.h"

#include <clocale>

#include "classlib/StandardError.h"
#include "db/ConnectDatabase.h"
#include "log/ActivityLog.h"
#include "script/CorrectionCommands.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent)
    : TForm(parent),
      Log(activity_log::FileName(), activity_log::LockWait()),
      target_{SQLQuery1, lblCount, ProgressBar, Log, presenter_} {
  Form1 = this;
  try {
    CreateComponents();
    // Qt has set the process locale from the user's settings; numbers are written with "." whatever
    // they say.
    std::setlocale(LC_NUMERIC, "C");
    activity_log::RequireFile();
    activity_log::AppendDateLine(Log);
  } catch (...) {
    // A constructor that throws never reaches ~TForm1, so the pointer would be left dangling.
    Form1 = nullptr;
    throw;
  }
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button1Click(TObject*) { RunPlainCorrection(target_); }

void TForm1::Button2Click(TObject*) { RunGuardedCorrection(target_); }

void TForm1::BitBtn2Click(TObject*) { RunStartCorrection(target_); }

void TForm1::BitBtn1Click(TObject*) {
  // A cancelled dialog leaves the path, progress and connection as they were.
  if (!OpenDialog1.Execute(this)) return;
  path.SetText(OpenDialog1.FileName);
  ProgressBar.SetPosition(ProgressBar.Min());
  lblCount.SetCaption({});
  ConnectDatabase();
}

bool TForm1::ConnectDatabase() {
  // Without the leading :: the name would find this member and not the free function.
  return ::ConnectDatabase(Database, path.Text(), Log, {OpenDialog1.FileName, OpenDialog1.ChosenName()});
}

void TForm1::ExecuteScript(AnsiString FileName) { ::ExecuteScript(target_, std::move(FileName)); }

void TForm1::FormClose(TObject*, TCloseAction&) { Log.Flush(); }

void TForm1::ReportUnwritten() {
  if (Log.Pending().empty()) return;
  standard_error::Report({win1251::ToUtf8(Log.FileName()),
                          "the log could not be written; the entries it lacks follow, one a line"});
  for (const AnsiString& entry : Log.Pending()) standard_error::Report(win1251::ToUtf8(entry));
}
