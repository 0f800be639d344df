// The real program's window run by an operator who is not root (`nobody`), on a private X server with a
// window manager, in a work folder of the operator's own holding the default database "database.gdb":
// "Добавление глоб. поправок -2" pressed through the X server. With the group firebird the run reaches
// the database; without it the run fails at its first line as any failing line does, the box shows and
// takes its Return, the window manager's close saves the log as that user, and standard error names the
// lock folder and the remedy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <memory>
#include <optional>

#include "FirebirdDatabase.h"
#include "Operator.h"
#include "TestText.h"
#include "WorkDir.h"
#include "XSession.h"

namespace ui_test {
namespace {

using testing_support::Operator;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";  // «Загружаем файл: »
const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";
const std::string kLine1 = "insert into T (ID) values (1)";
const std::string kLine2 = "insert into NO_SUCH_TABLE (ID) values (2)";

// The centre of "Добавление глоб. поправок -2" inside the window at 96 dots per inch.
constexpr int kButton1X = 248 + 171 / 2;
constexpr int kButton1Y = 112 + 25 / 2;

struct AccountCase {
  const char* name;
  Operator::Groups groups;
  int failingLine;  // 2: the run reached the database; 1: the lock folder refused the operator
  friend void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }
};

class OperatorAccount : public ::testing::TestWithParam<AccountCase> {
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
    if (const std::string why = Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_->Error().isEmpty()) << session_->Error().toStdString();
  }

  void TearDown() override {
    if (session_) session_->Run("xdotool", {"keyup", "Return"});
  }

  // The visible windows of the child, the main window first.
  QStringList Windows() const { return session_->VisibleWindows(child_->processId()); }
  bool WaitForWindows(qsizetype count) {
    const QDeadlineTimer deadline(XSession::kWaitMs);
    while (Windows().size() < count) {
      if (deadline.hasExpired() || child_->state() == QProcess::NotRunning) return false;
      QThread::msleep(50);
    }
    return true;
  }
  // What the child wrote to standard error so far.
  const std::string& Errors() {
    child_->waitForReadyRead(100);
    errors_ += child_->readAllStandardError().toStdString();
    return errors_;
  }

  static QString* missing_;
  static XSession* session_;
  std::unique_ptr<QProcess> child_;
  std::string errors_;
};

QString* OperatorAccount::missing_ = nullptr;
XSession* OperatorAccount::session_ = nullptr;

TEST_P(OperatorAccount, DefaultDatabaseRunsForTheGroupAndOtherwiseTheBoxIsTheFailingLines) {
  const AccountCase& c = GetParam();
  Operator op;
  const testing_support::FirebirdLockFolder lock;
  testing_support::WorkDir work;
  const std::string database = work.file("database.gdb");
  testing_support::CreateDatabase(database, {"create table T (ID integer)"});
  WriteBytes("script.txt", testing_support::CrLfText({kLine1, kLine2}));
  WriteBytes("logscripts.txt", "");
  op.Own(work.path());
  ::chmod(database.c_str(), 0660);

  child_ = std::make_unique<QProcess>();
  QProcessEnvironment env = session_->Environment();
  for (const auto& [name, value] : op.Environment())
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  // The test's own lock folder, made as the system's is: firebird:firebird 0770.
  env.insert("FIREBIRD_LOCK", QString::fromStdString(lock.path()));
  env.insert("LC_ALL", "C.UTF-8");
  child_->setProcessEnvironment(env);
  child_->setWorkingDirectory(QString::fromStdString(work.path()));
  QStringList arguments;
  for (const std::string& a : op.Arguments({POPRAVKI_BINARY}, c.groups))
    arguments << QString::fromStdString(a);
  child_->start(QString::fromStdString(op.Binary()), arguments);
  ASSERT_TRUE(child_->waitForStarted(XSession::kWaitMs));
  ASSERT_TRUE(WaitForWindows(1)) << "the window did not appear" << Errors();
  const QString window = Windows().value(0);
  ASSERT_FALSE(session_->Run("xdotool", {"windowactivate", "--sync", window}).isNull());

  ASSERT_FALSE(session_
                   ->Run("xdotool", {"mousemove", "--window", window, QString::number(kButton1X),
                                     QString::number(kButton1Y), "click", "1"})
                   .isNull());
  // The failing line's box, once the window manager has given it the focus; its reason, and any remedy,
  // were written before it showed.
  QString box;
  const QDeadlineTimer boxUp(XSession::kWaitMs);
  while (box.isEmpty() && !boxUp.hasExpired() && child_->state() == QProcess::Running) {
    const QString active =
        QString::number(session_->Run("xdotool", {"getactivewindow"}).trimmed().toULongLong());
    if (active != window && Windows().contains(active))
      box = active;
    else
      QThread::msleep(50);
  }
  ASSERT_FALSE(box.isEmpty()) << "no box came up" << Errors();
  const std::string remedy = "popravki: local database files need access to " + lock.path() +
                             ": add yourself to the group firebird (sudo adduser nobody firebird) and log in "
                             "again; or use a server name\n";
  const std::string failing = c.failingLine == 1 ? kLine1 : kLine2;
  EXPECT_NE(
      Errors().find("popravki: script.txt, line " + std::to_string(c.failingLine) + ": " + failing + ": "),
      std::string::npos)
      << Errors();
  EXPECT_EQ(Errors().find(remedy) != std::string::npos, c.failingLine == 1) << Errors();

  // The box takes its Return; the window manager's close then ends the program, saving the log.
  ASSERT_FALSE(session_->Run("xdotool", {"key", "Return"}).isNull());
  const QDeadlineTimer boxGone(XSession::kWaitMs);
  while (Windows().size() > 1 && !boxGone.hasExpired()) QThread::msleep(50);
  ASSERT_EQ(Windows().size(), 1) << "the box did not close";
  ASSERT_FALSE(session_->Run("wmctrl", {"-i", "-c", window}).isNull());
  ASSERT_TRUE(child_->waitForFinished(XSession::kWaitMs)) << Errors();
  EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child_->exitCode(), 0) << Errors();

  EXPECT_EQ(testing_support::LinesAfterTheDate(ReadBytes("logscripts.txt")),
            (std::vector<std::string>{kLoading + "script.txt", kFailed + failing, ""}));
  struct stat log {};
  ASSERT_EQ(::stat("logscripts.txt", &log), 0);
  EXPECT_EQ(log.st_uid, op.uid());
  EXPECT_EQ(testing_support::QueryValue(database, "select count(*) from T"), c.failingLine == 2 ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(Table, OperatorAccount,
                         ::testing::Values(AccountCase{"InTheGroupFirebird", Operator::Groups::Firebird, 2},
                                           AccountCase{"OutsideTheGroup", Operator::Groups::None, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ui_test
