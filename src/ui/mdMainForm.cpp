// The main window's stored description: every component with its designed settings, and the views of
// the controls placed as the window is laid out at 96 dots per inch.
#include <QLabel>

#include "classlib/gui/Views.h"
#include "db/DesignedSettings.h"
#include "texts/SystemTexts.h"
#include "ui/mdMain.h"

void TForm1::CreateComponents() {
  SetCaption(AnsiString(texts::kFormCaption));
  resize(437, 185);
  SetClientExtent(425, 137);
  QWidget* client = ClientArea();

  ApplyDesignedSettings(Database);
  ApplyDesignedSettings(SQLQuery1);

  // Created, and so stacked, in this order.
  lblCount.SetVisible(false);
  auto* countView = new views::LabelView(lblCount, client);
  countView->move(114, 64);

  Label1.SetCaption(AnsiString(texts::kProgressLabel));
  auto* label1View = new views::LabelView(Label1, client);
  label1View->setGeometry(16, 84, 84, 13);

  auto* pathLabel = new QLabel(win1251::ToDisplay(texts::kPathLabel), client);
  pathLabel->setGeometry(16, 16, 55, 13);
  auto* pathView = new views::EditView(path, client);
  pathView->setGeometry(16, 32, 297, 21);
  pathView->setReadOnly(true);

  auto* barView = new views::ProgressView(ProgressBar, client);
  barView->setGeometry(112, 81, 305, 18);

  Button1.SetCaption(AnsiString(texts::kButton1));
  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  auto* button1View = new views::ButtonView(Button1, client);
  button1View->setGeometry(248, 112, 171, 25);

  OpenDialog1.Filter = texts::kOpenDialogFilter;
  OpenDialog1.InitialDir = texts::kOpenDialogInitialDir;
  OpenDialog1.FileName = texts::kOpenDialogFileName;

  BitBtn1.SetCaption(AnsiString(texts::kBitBtn1));
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  auto* bitBtn1View = new views::ButtonView(BitBtn1, client);
  bitBtn1View->setGeometry(328, 30, 97, 25);

  Button2.SetCaption(AnsiString(texts::kButton2));
  Button2.OnClick = [this](TObject* sender) { Button2Click(sender); };
  auto* button2View = new views::ButtonView(Button2, client);
  button2View->setGeometry(64, 112, 169, 25);

  BitBtn2.SetCaption(AnsiString(texts::kBitBtn2));
  BitBtn2.SetBold(true);
  BitBtn2.SetVisible(false);
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  auto* bitBtn2View = new views::ButtonView(BitBtn2, client);
  bitBtn2View->setGeometry(344, 112, 75, 25);
}
