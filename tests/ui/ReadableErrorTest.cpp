// The error display in the operator's locale, on a private X server with a window manager: "-1" pressed
// through the X server with no database.gdb in the work folder, then with a database chosen by a
// Cyrillic path that is not there. The engine's message names the file and the system's reason, which
// the client gives in the locale's UTF-8; the box shows both readably (read from its label by the
// child's hook), as standard error does, under ru_RU.UTF-8, C.UTF-8 and, where the machine has it,
// ru_RU.CP1251.
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTimer>
#include <clocale>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "UiTestSupport.h"
#include "XProgram.h"
#include "app/Program.h"
#include "app/Utf8CharacterType.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace ui_test {
namespace {

// The child's answers to the lines the test writes: "database <hex>" points the connection at the UTF-8
// name <hex> (as the program's text) and answers "ok"; "text" answers "text <hex>", the open box's
// text as its label holds it, in UTF-8, or "no box".
void Answer() {
  static std::string pending;
  pollfd input{0, POLLIN, 0};
  while (::poll(&input, 1, 0) == 1) {
    char bytes[4096];
    const ssize_t n = ::read(0, bytes, sizeof bytes);
    if (n <= 0) break;
    pending.append(bytes, std::size_t(n));
  }
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    const std::string line = pending.substr(0, end);
    if (line.rfind("database ", 0) == 0) {
      const QString name = QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(line.substr(9))));
      Form1->Database.Params.SetValue("Database", win1251::FromDisplay(name));
      std::cout << "ok" << std::endl;
    } else if (line == "text") {
      QWidget* box = QApplication::activeModalWidget();
      const auto* label = box ? box->findChild<QLabel*>(boxes::kMessageTextName) : nullptr;
      if (label)
        std::cout << "text " << label->text().toUtf8().toHex().toStdString() << std::endl;
      else
        std::cout << "no box" << std::endl;
    }
  }
}

// The child: the program as its entry point starts it, the character type made UTF-8 first as there (the
// test's application object already took the locale, and the database client is not loaded yet).
int ReadableErrorWindow() {
  MakeCharacterTypeUtf8();
  std::setlocale(LC_ALL, "");
  boxes::InstallQtPresenter();
  QTimer asked;
  QObject::connect(&asked, &QTimer::timeout, &Answer);
  asked.start(50);
  return RunProgram(*Application);
}
const ChildMode readableErrorWindow("readable-error-window", ReadableErrorWindow);

struct LocaleCase {
  const char* name;
  const char* locale;  // LC_ALL
  const char* reason;  // the system's, in UTF-8
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

bool Installed(const char* locale) {
  const locale_t l = ::newlocale(LC_ALL_MASK, locale, locale_t(0));
  if (l) ::freelocale(l);
  return l != locale_t(0);
}

class ReadableError : public XServerTest, public testing::WithParamInterface<LocaleCase> {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped()) return;
    if (!Installed(GetParam().locale)) GTEST_SKIP() << GetParam().locale << " is not installed";
  }

  QString Ask(const QByteArray& line) {
    QProcess& child = program().process();
    child.write(line + "\n");
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (!child.canReadLine() && !deadline.hasExpired() && child.state() == QProcess::Running)
      child.waitForReadyRead(100);
    return QString::fromLatin1(child.readLine()).trimmed();
  }

  // Presses "-1" and returns the text of the box that comes, having closed it with Enter.
  QString ErrorDisplayAfterMinusOne() {
    program().Click(kButton2);
    const QString box = program().WaitForOtherWindow();
    if (box.isEmpty()) return "<no box>";
    const QString answer = Ask("text");
    program().KeyIn(box, "Return");
    if (!program().WaitUntilGone(box)) return "<box stays>";
    if (!answer.startsWith("text ")) return "<" + answer + ">";
    return QString::fromUtf8(QByteArray::fromHex(answer.mid(5).toLatin1()));
  }

  WorkDir dir_;
};

TEST_P(ReadableError, ShowsTheFileAndTheSystemsReasonInTheBoxAndOnStandardError) {
  const LocaleCase& c = GetParam();
  const QString reason = QString::fromUtf8(c.reason);
  WriteBytes("logscripts.txt", "");
  QProcessEnvironment env;
  env.insert("LC_ALL", c.locale);
  env.insert("LANGUAGE", "");  // empty: the locale alone picks the system's language
  program().StartChild("readable-error-window", env);
  program().WaitForMainWindow();

  // No database chosen: the default database.gdb of the work folder, not there.
  const QString first = ErrorDisplayAfterMinusOne();
  EXPECT_TRUE(first.contains("\"database.gdb\"")) << first.toStdString();
  EXPECT_TRUE(first.contains("-" + reason + ".")) << first.toStdString();

  // «Базы/учёт.gdb» in the work folder, not there either.
  const QString cyrillic = QString::fromStdString(dir_.path()) + QString::fromUtf8("/Базы/учёт.gdb");
  ASSERT_EQ(Ask("database " + cyrillic.toUtf8().toHex()), "ok");
  const QString second = ErrorDisplayAfterMinusOne();
  EXPECT_TRUE(second.contains("\"" + cyrillic + "\"")) << second.toStdString();
  EXPECT_TRUE(second.contains(QString::fromUtf8("учёт.gdb"))) << second.toStdString();
  EXPECT_TRUE(second.contains("-" + reason + ".")) << second.toStdString();

  program().Close();
  EXPECT_EQ(program().ExitCode(), 0);
  const QString reported = QString::fromStdString(program().StandardError());
  EXPECT_TRUE(reported.contains("\"" + cyrillic + "\"; Error while trying to open file; " + reason))
      << reported.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ReadableError,
    testing::Values(LocaleCase{"RussianUtf8", "ru_RU.UTF-8", "Нет такого файла или каталога"},
                    LocaleCase{"CUtf8", "C.UTF-8", "No such file or directory"},
                    LocaleCase{"RussianWindows1251", "ru_RU.CP1251", "Нет такого файла или каталога"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui_test
