// The main window's stored description: every component with its designed settings, and the views of
// the controls placed as the window is laid out at 96 dots per inch, scaled to the screen's resolution by
// its text height (WindowFont.h).
#include <QIcon>
#include <QLabel>
#include <algorithm>

#include "classlib/gui/Views.h"
#include "db/DesignedSettings.h"
#include "texts/SystemTexts.h"
#include "ui/WindowFont.h"
#include "ui/mdMain.h"

namespace {

// Resource names of the pictures (src/ui/resources).
constexpr const char* kMainIcon = ":/MAINICON";
constexpr const char* kOpenFolderGlyph = ":/pictures/open_folder.xpm";
constexpr const char* kLightBulbGlyph = ":/pictures/light_bulb.xpm";

// A label never cuts its text: at another resolution the stand-in face may run a few pixels wider than
// the 96-dpi text the layout was measured on.
void WidenToText(QLabel& label) {
  label.resize(std::max(label.width(), label.fontMetrics().horizontalAdvance(label.text())), label.height());
}

}  // namespace

void TForm1::CreateComponents() {
  SetCaption(AnsiString(texts::kFormCaption));
  setWindowIcon(QIcon(kMainIcon));
  const window_font::WindowLayout layout = window_font::LayoutFor(screen());
  setFont(layout.font);
  SetOuterSize(layout.Length(437), layout.Length(185));
  SetClientExtent(layout.Length(425), layout.Length(137));
  QWidget* client = ClientArea();

  ApplyDesignedSettings(Database);
  ApplyDesignedSettings(SQLQuery1);

  // Created, and so stacked, in this order: BitBtn2 lies above the part of Button1 it covers.
  lblCount.SetVisible(false);
  auto* countView = new views::LabelView(lblCount, client, /*autoSize=*/true);
  countView->setObjectName("lblCount");
  countView->setGeometry(layout.Place(114, 64, 38, 13));

  Label1.SetCaption(AnsiString(texts::kProgressLabel));
  auto* label1View = new views::LabelView(Label1, client);
  label1View->setObjectName("Label1");
  label1View->setGeometry(layout.Place(16, 84, 84, 13));
  WidenToText(*label1View);

  // The edit's attached label stands 3 pixels above it, left-aligned with it.
  auto* pathLabel = new QLabel(win1251::ToDisplay(texts::kPathLabel), client);
  pathLabel->setObjectName("pathLabel");
  pathLabel->setStyle(views::ControlStyle());
  pathLabel->setTextFormat(Qt::PlainText);
  pathLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pathLabel->setGeometry(layout.Place(16, 16, 55, 13));
  WidenToText(*pathLabel);
  auto* pathView = new views::EditView(path, client);
  pathView->setObjectName("path");
  pathView->setGeometry(layout.Place(16, 32, 297, 21));
  pathView->setReadOnly(true);  // selectable and copyable, never changed by hand

  ProgressBar.SetMin(0);
  ProgressBar.SetMax(100);
  ProgressBar.SetPosition(0);
  ProgressBar.SetStep(10);
  auto* barView = new views::ProgressView(ProgressBar, client);
  barView->setObjectName("ProgressBar");
  barView->setGeometry(layout.Place(112, 81, 305, 18));

  Button1.SetCaption(AnsiString(texts::kButton1));
  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  auto* button1View = new views::ButtonView(Button1, client);
  button1View->setObjectName("Button1");
  button1View->setGeometry(layout.Place(248, 112, 171, 25));

  OpenDialog1.Filter = texts::kOpenDialogFilter;
  OpenDialog1.InitialDir = texts::kOpenDialogInitialDir;
  OpenDialog1.FileName = texts::kOpenDialogFileName;
  OpenDialog1.HideReadOnly = true;
  OpenDialog1.NoChangeDir = true;
  OpenDialog1.EnableSizing = true;

  BitBtn1.SetCaption(AnsiString(texts::kBitBtn1));
  BitBtn1.SetGlyph(kOpenFolderGlyph);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  auto* bitBtn1View = new views::ButtonView(BitBtn1, client);
  bitBtn1View->setObjectName("BitBtn1");
  bitBtn1View->setGeometry(layout.Place(328, 30, 97, 25));

  Button2.SetCaption(AnsiString(texts::kButton2));
  Button2.OnClick = [this](TObject* sender) { Button2Click(sender); };
  auto* button2View = new views::ButtonView(Button2, client);
  button2View->setObjectName("Button2");
  button2View->setGeometry(layout.Place(64, 112, 169, 25));

  BitBtn2.SetCaption(AnsiString(texts::kBitBtn2));
  BitBtn2.SetGlyph(kLightBulbGlyph);
  BitBtn2.SetBold(true);
  BitBtn2.SetVisible(false);
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  auto* bitBtn2View = new views::ButtonView(BitBtn2, client);
  bitBtn2View->setObjectName("BitBtn2");
  bitBtn2View->setGeometry(layout.Place(344, 112, 75, 25));

  // Tab order: path field, Button1, BitBtn1, Button2 (and the hidden BitBtn2); the bar and the labels
  // take no focus.
  setTabOrder(pathView, button1View);
  setTabOrder(button1View, bitBtn1View);
  setTabOrder(bitBtn1View, button2View);
  setTabOrder(button2View, bitBtn2View);
  pathView->setFocus();
}
