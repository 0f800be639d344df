/*
 * Runs the program's window in a child process against a private server and lets a test drive and
 * time it from outside. The fixture passes the database name and the connect choice through
 * environment variables, which the child's start routine reads back once its event loop runs. One
 * server serves the whole suite, while each test makes its own database file on it.
 */
#include "ServedWindow.h"

#include <QTimer>

#include "HeldLine.h"
#include "UiTestSupport.h"
#include "app/Program.h"
#include "app/TerminationSignals.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/MessageBoxes.h"
#include "ui/mdMain.h"

namespace ui_test {
namespace {

constexpr const char* kDatabaseVariable = "POPRAVKI_SERVED_DATABASE";
constexpr const char* kConnectVariable = "POPRAVKI_SERVED_CONNECT";

int ServedWindow() {
  SetUpAsTheProgramDoes();
  // The zero timer defers this work to the event loop that RunProgram drives, so it must be queued
  // before that call.
  QTimer::singleShot(0, [] {
    const std::string name = qgetenv(kDatabaseVariable).toStdString();
    if (qEnvironmentVariableIsSet(kConnectVariable)) {
      OpenAsACommand(name);
      return;
    }
    Form1->Database.Params.SetValue("Database", name);
    Form1->Database.Params.SetValue("SQLDialect", "3");
  });
  return RunProgram(*Application);
}
const ChildMode servedWindow("served-window", ServedWindow);

}  // namespace

void SetUpAsTheProgramDoes() {
  termination::InstallHandlers();
  termination::ServeFromEventLoop(*Application);
  boxes::InstallQtPresenter();
}

void OpenAsACommand(const std::string& name) {
  HandlerHost::Current().DispatchInput([name] {
    Form1->path.SetText(name);
    Form1->ConnectDatabase();
  });
}

testing_support::PrivateServer* ServedWindowTest::server_ = nullptr;

void ServedWindowTest::SetUpTestSuite() {
  XServerTest::SetUpTestSuite();
  server_ = new testing_support::PrivateServer;
}

void ServedWindowTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
  XServerTest::TearDownTestSuite();
}

void ServedWindowTest::SetUp() {
  XServerTest::SetUp();
  // The base set-up may skip or fail without leaving this function; file_ and address_ then stay
  // empty.
  if (IsSkipped() || HasFatalFailure()) return;
  WriteBytes("logscripts.txt", "");
  file_ = dir_.file("served.gdb");
  testing_support::CreateDatabase(file_, {"create table T (ID integer)", testing_support::kUniqueIds});
  address_ = server_->Address(file_);
}

void ServedWindowTest::TearDown() {
  // Thawed here too, so a test that stops early cannot leave the shared server frozen for the next
  // one.
  if (server_) server_->Thaw();
  XServerTest::TearDown();
}

QProcessEnvironment ServedWindowTest::Extra(const std::string& database, bool connect) const {
  QProcessEnvironment extra;
  extra.insert(kDatabaseVariable, QString::fromStdString(database));
  extra.insert("ISC_PASSWORD", QString::fromStdString(server_->password()));
  // The child tests only whether the variable is set, so even "0" would make it connect.
  if (connect) extra.insert(kConnectVariable, "1");
  return extra;
}

void ServedWindowTest::Start(const std::string& database, bool connect) {
  ASSERT_NO_FATAL_FAILURE(program().StartChild("served-window", Extra(database, connect)));
  ASSERT_NO_FATAL_FAILURE(program().WaitForMainWindow());
}

void ServedWindowTest::StartBinary(const QString& binary, const QStringList& arguments) {
  ASSERT_NO_FATAL_FAILURE(program().Start(binary, arguments, Extra(address_, false)));
  ASSERT_NO_FATAL_FAILURE(program().WaitForMainWindow());
}

ServedWindowTest::End ServedWindowTest::EndAfter(std::chrono::steady_clock::time_point asked,
                                                 std::chrono::milliseconds limit) {
  // The wait ends and the time is taken before the thaw, so the result describes an end reached
  // without the thaw's help.
  const int status = program().ExitCode(limit);
  const auto took = std::chrono::steady_clock::now() - asked;
  server_->Thaw();
  return {status, took};
}

int ServedWindowTest::Rows() const {
  return std::stoi(testing_support::QueryValue(address_, "select count(*) from T", Sysdba()));
}

}  // namespace ui_test
