// Qt's own texts follow the locale the program is started in, as on the operators' Russian desktops:
// the open-database command's file dialog in Russian. The program's own texts stay as they are.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "ChildWindow.h"
#include "UiTestSupport.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "classlib/gui/QtTranslations.h"

namespace {

QString LabelText(const QWidget& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(name);
  return label ? label->text() : QString("<no %1>").arg(name);
}

// Starts as the program does (the translations installed after the application), then reports, as
// JSON on standard output, what the open-database command's dialog and the message box show.
int ShownTextsChild() {
  qt_translations::Install();
  ui_test::ChildWindow child;
  if (!child.Show()) return 1;
  QJsonObject seen{{"window", child.form.windowTitle()}};
  ui_test::WhenModal([&](QWidget& dialog) {
    seen["title"] = dialog.windowTitle();
    seen["lookIn"] = LabelText(dialog, "lookInLabel");
    seen["fileName"] = LabelText(dialog, "fileNameLabel");
    seen["fileType"] = LabelText(dialog, "fileTypeLabel");
    QJsonArray buttons;
    if (const auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox"))
      for (const QAbstractButton* button : box->buttons()) buttons << button->text();
    seen["buttons"] = buttons;
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  Application->Dispatch([&] { child.form.BitBtn1.Click(); });
  const std::unique_ptr<QDialog> box(boxes::MakeMessageBox(AnsiString("Popravki"), AnsiString("text")));
  if (const auto* ok = box->findChild<QPushButton*>()) seen["boxButton"] = ok->text();
  std::fputs(QJsonDocument(seen).toJson().constData(), stdout);
  return 0;
}
const ui_test::ChildMode shownTextsChild("shown-texts", ShownTextsChild);

TEST(QtTranslations, UnderARussianLocaleQtsTextsAreRussianAndTheProgramsOwnStayAsTheyAre) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A Russian desktop session: LANG alone names the locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(name);
  env.insert("LANG", "ru_RU.UTF-8");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert(ui_test::kChildModeVariable, "shown-texts");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForFinished(ui_test::XSession::kWaitMs));
  ASSERT_EQ(child.exitCode(), 0);
  const QJsonObject seen = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
  SCOPED_TRACE(QJsonDocument(seen).toJson().toStdString());

  const auto text = [&](const char* key) { return seen[key].toString().toStdString(); };
  EXPECT_EQ(text("title"), "Открыть");
  EXPECT_EQ(text("lookIn"), "Перейти к:");
  EXPECT_EQ(text("fileName"), "&Имя файла:");
  EXPECT_EQ(text("fileType"), "Типы файлов:");
  const QJsonArray buttons = seen["buttons"].toArray();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0].toString().toStdString(), "&Открыть");
  EXPECT_EQ(buttons[1].toString().toStdString(), "Отмена");
  // The program's own texts: the window's caption and the message box's button.
  EXPECT_EQ(text("window"), "Выполнение скриптов для баз данных");
  EXPECT_EQ(text("boxButton"), "OK");
}

}  // namespace
