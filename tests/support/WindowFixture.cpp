#include "WindowFixture.h"

#include <QFileDialog>
#include <QTest>
#include <algorithm>

#include "FirebirdDatabase.h"
#include "ModalDialogs.h"
#include "TestText.h"
#include "classlib/gui/Application.h"

namespace testing_support {

std::string Inserts(int from, int to) {
  std::string script;
  for (int i = from; i <= to; ++i) script += "insert into T (ID) values (" + std::to_string(i) + ")\r\n";
  return script;
}

WindowFixture::WindowFixture() { WriteBytes("logscripts.txt", ""); }

WindowFixture::~WindowFixture() = default;

TForm1& WindowFixture::NewForm() {
  form.reset();  // one main window at a time
  form = std::make_unique<TForm1>();
  return *form;
}

void WindowFixture::ShowActive() {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 10000));
}

void WindowFixture::Click(TButton& button) {
  Application->Dispatch([&] { button.Click(); });
}

void WindowFixture::MouseClick(const char* name) {
  QWidget* view = View(name);
  ASSERT_NE(view, nullptr) << name;
  QTest::mouseClick(view, Qt::LeftButton);
}

bool WindowFixture::Open(TForm1& window, const std::string& database) {
  WhenModal([&](QWidget& dialog) {
    const QString name = QString::fromStdString(database);
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << "the command must show the file dialog";
    // The name box reads a typed '"' as the start of a quoted list of names, so a path through a folder
    // with one in its name is chosen in that folder, as an operator would; any other name is typed whole.
    const qsizetype slash = name.lastIndexOf('/');
    if (name.startsWith('/') && name.contains('"')) {
      files->setDirectory(name.left(std::max<qsizetype>(slash, 1)));
      ChooseFile(dialog, name.mid(slash + 1));
    } else {
      ChooseFile(dialog, name);
    }
  });
  Click(window.BitBtn1);
  return window.Database.Connected();
}

std::vector<std::string> WindowFixture::LogLines(const TForm1& window, int from) const {
  return Lines(window.ActivityLog(), from);
}

void WindowFixture::MakeDatabase(const std::string& file, const std::vector<std::string>& statements) const {
  std::vector<std::string> all{"create table T (ID integer)"};
  all.insert(all.end(), statements.begin(), statements.end());
  CreateDatabase(file, all);
}

int WindowFixture::CountT(const std::string& database) const {
  return std::stoi(QueryValue(database, "select count(*) from T"));
}

}  // namespace testing_support
