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
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <clocale>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "UiTestSupport.h"
#include "WorkDir.h"
#include "XSession.h"
#include "app/Program.h"
#include "app/Utf8CharacterType.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace ui_test {
namespace {

using testing_support::WriteBytes;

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

// "Добавление глоб. поправок -1" at 96 dots per inch: its centre in the window.
constexpr int kButton2X = 64 + 169 / 2, kButton2Y = 112 + 25 / 2;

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

class ReadableError : public testing::TestWithParam<LocaleCase> {
 protected:
  static void SetUpTestSuite() {
    const XSession::Options options{.windowManager = true};
    missing_ = new QString(XSession::MissingPrograms(options));
    for (const char* tool : {"xdotool", "wmctrl"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) *missing_ += QString(" ") + tool;
    if (missing_->trimmed().isEmpty()) session_ = new XSession(options);
  }
  static void TearDownTestSuite() {
    delete session_;
    delete missing_;
    session_ = nullptr;
    missing_ = nullptr;
  }
  void SetUp() override {
    if (!missing_->trimmed().isEmpty()) GTEST_SKIP() << "not installed:" << missing_->toStdString();
    if (!Installed(GetParam().locale)) GTEST_SKIP() << GetParam().locale << " is not installed";
    ASSERT_TRUE(session_->Error().isEmpty()) << session_->Error().toStdString();
  }
  void TearDown() override {
    if (child_ && child_->state() != QProcess::NotRunning) {
      child_->kill();
      child_->waitForFinished(XSession::kWaitMs);
    }
  }

  QStringList Windows() const { return session_->VisibleWindows(child_->processId()); }

  // A window of the child's other than `besides`, once there is one; empty when none comes.
  QString WindowBesides(const QString& besides) const {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (!deadline.hasExpired()) {
      for (const QString& w : Windows())
        if (w != besides) return w;
      QThread::msleep(50);
    }
    return {};
  }

  QString Ask(const QByteArray& line) {
    child_->write(line + "\n");
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (!child_->canReadLine() && !deadline.hasExpired() && child_->state() == QProcess::Running)
      child_->waitForReadyRead(100);
    return QString::fromLatin1(child_->readLine()).trimmed();
  }

  // Presses "-1" in `window` and returns the text of the box that comes, having closed it with Enter.
  QString ErrorDisplayAfterMinusOne(const QString& window) {
    if (session_->Run("xdotool", {"windowactivate", "--sync", window}).isNull()) return "<not activated>";
    if (session_
            ->Run("xdotool", {"mousemove", "--window", window, QString::number(kButton2X),
                              QString::number(kButton2Y), "click", "1"})
            .isNull())
      return "<not clicked>";
    const QString box = WindowBesides(window);
    if (box.isEmpty()) return "<no box>";
    const QString answer = Ask("text");
    if (!answer.startsWith("text ")) return "<" + answer + ">";
    session_->Run("xdotool", {"windowactivate", "--sync", box});
    session_->Run("xdotool", {"key", "Return"});
    const QDeadlineTimer closed(XSession::kWaitMs);
    while (Windows().contains(box) && !closed.hasExpired()) QThread::msleep(50);
    if (Windows().contains(box)) return "<box stays>";
    return QString::fromUtf8(QByteArray::fromHex(answer.mid(5).toLatin1()));
  }

  static QString* missing_;
  static XSession* session_;
  testing_support::WorkDir dir_;
  std::unique_ptr<QProcess> child_;
};
QString* ReadableError::missing_ = nullptr;
XSession* ReadableError::session_ = nullptr;

TEST_P(ReadableError, ShowsTheFileAndTheSystemsReasonInTheBoxAndOnStandardError) {
  const LocaleCase& c = GetParam();
  const QString reason = QString::fromUtf8(c.reason);
  WriteBytes("logscripts.txt", "");
  QProcessEnvironment env = session_->Environment();
  env.insert(kChildModeVariable, "readable-error-window");
  env.insert("LC_ALL", c.locale);
  env.remove("LANGUAGE");  // the locale alone picks the system's language
  child_ = std::make_unique<QProcess>();
  child_->setProcessEnvironment(env);
  child_->setStandardErrorFile(QString::fromStdString(dir_.file("stderr.txt")));
  child_->start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child_->waitForStarted(XSession::kWaitMs));
  const QString window = WindowBesides({});
  ASSERT_FALSE(window.isEmpty()) << "the window did not appear";

  // No database chosen: the default database.gdb of the work folder, not there.
  const QString first = ErrorDisplayAfterMinusOne(window);
  EXPECT_TRUE(first.contains("\"database.gdb\"")) << first.toStdString();
  EXPECT_TRUE(first.contains("-" + reason + ".")) << first.toStdString();

  // «Базы/учёт.gdb» in the work folder, not there either.
  const QString cyrillic = QString::fromStdString(dir_.path()) + QString::fromUtf8("/Базы/учёт.gdb");
  ASSERT_EQ(Ask("database " + cyrillic.toUtf8().toHex()), "ok");
  const QString second = ErrorDisplayAfterMinusOne(window);
  EXPECT_TRUE(second.contains("\"" + cyrillic + "\"")) << second.toStdString();
  EXPECT_TRUE(second.contains(QString::fromUtf8("учёт.gdb"))) << second.toStdString();
  EXPECT_TRUE(second.contains("-" + reason + ".")) << second.toStdString();

  ASSERT_FALSE(session_->Run("wmctrl", {"-i", "-c", window}).isNull());
  ASSERT_TRUE(XSession::Finish(*child_));
  const QString reported = QString::fromUtf8(testing_support::ReadBytes(dir_.file("stderr.txt")));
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
