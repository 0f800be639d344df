// The real program's window run by an operator who is not root (`nobody`), on a private X server with a
// window manager, in a work folder of the operator's own holding the default database "database.gdb":
// "Добавление глоб. поправок -2" pressed through the X server. With the group firebird the run reaches
// the database; without it the run fails at its first line as any failing line does, the box shows and
// takes its Return, the window manager's close saves the log as that user, and standard error names the
// lock folder and the remedy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QThread>
#include <string>
#include <vector>

#include "FirebirdDatabase.h"
#include "Operator.h"
#include "TestText.h"
#include "XProgram.h"

namespace ui_test {
namespace {

using testing_support::Operator;

const std::string kLine1 = "insert into T (ID) values (1)";
const std::string kLine2 = "insert into NO_SUCH_TABLE (ID) values (2)";

struct AccountCase {
  const char* name;
  Operator::Groups groups;
  int failingLine;  // 2: the run reached the database; 1: the lock folder refused the operator
  friend void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }
};

class OperatorAccount : public XServerTest, public ::testing::WithParamInterface<AccountCase> {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (const std::string why = Operator::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }

  // What the child wrote to standard error so far.
  const std::string& Errors() {
    program().process().waitForReadyRead(100);
    return program().StandardError();
  }
};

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

  QProcessEnvironment env;
  for (const auto& [name, value] : op.Environment())
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  // The test's own lock folder, made as the system's is: firebird:firebird 0770.
  env.insert("FIREBIRD_LOCK", QString::fromStdString(lock.path()));
  env.insert("LC_ALL", "C.UTF-8");
  program().process().setWorkingDirectory(QString::fromStdString(work.path()));
  QStringList arguments;
  for (const std::string& a : op.Arguments({POPRAVKI_BINARY}, c.groups))
    arguments << QString::fromStdString(a);
  ASSERT_NO_FATAL_FAILURE(program().Start(QString::fromStdString(op.Binary()), arguments, env));
  ASSERT_NO_FATAL_FAILURE(program().WaitForMainWindow());
  const QString window = program().window();
  ASSERT_NO_FATAL_FAILURE(program().Click(kButton1));
  // The failing line's box, once the window manager has given it the focus; its reason, and any remedy,
  // were written before it showed.
  QString box;
  const QDeadlineTimer boxUp(XSession::kWaitMs);
  while (box.isEmpty() && !boxUp.hasExpired() && program().process().state() == QProcess::Running) {
    const QString active =
        QString::number(session().Run("xdotool", {"getactivewindow"}).trimmed().toULongLong());
    if (active != window && program().Windows().contains(active))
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
  ASSERT_NO_FATAL_FAILURE(program().Keys({"Return"}));
  ASSERT_TRUE(program().WaitForWindows(1)) << "the box did not close";
  ASSERT_NO_FATAL_FAILURE(program().Close());
  ASSERT_EQ(program().ExitCode(), 0) << Errors();

  EXPECT_EQ(LogAfterTheDate(), (std::vector<std::string>{kLoading + "script.txt", kFailed + failing, ""}));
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
