// The window as the program's entry point starts it (termination signals served, the real boxes), its
// connection pointed at a database of a private Firebird server that the test may freeze (SIGSTOP); and
// the fixture of the suites that drive it on a private X server. The source goes into each test program
// that uses it, with the child mode it registers.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <string>

#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "XProgram.h"

namespace ui_test {

// In a child: what the program's entry point sets up, termination signals served from the event loop and
// the real boxes.
void SetUpAsTheProgramDoes();
// In a child: opens `name` through the connection routine as a command, as "Открыть БД" does once its
// dialog has returned the name.
void OpenAsACommand(const std::string& name);

class ServedWindowTest : public XServerTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // A fresh empty log, and the database "served.gdb" with the table T (ID integer, unique) and an
  // empty N_POPR, so the guarded command's check finds no global correction.
  void SetUp() override;
  void TearDown() override;

  // Starts the window on `database` and waits for it. With `connect` it runs the connection routine at
  // once as a command, as "Открыть БД" does once its dialog has returned the name; else it only points
  // the connection at the name.
  void Start(const std::string& database, bool connect = false);
  // Starts `binary` with `arguments` in the same environment and waits for its main window.
  void StartBinary(const QString& binary, const QStringList& arguments);

  // The program's end after a request to end made at `asked`: its exit code (-1 when it did not end
  // within `limit`) and how long it took from `asked`; the server answers again afterwards.
  struct End {
    int status;
    std::chrono::steady_clock::duration took;
  };
  End EndAfter(std::chrono::steady_clock::time_point asked, std::chrono::milliseconds limit);

  static testing_support::PrivateServer& server() { return *server_; }
  testing_support::Login Sysdba() const { return {"SYSDBA", server_->password()}; }
  // The rows in T.
  int Rows() const;

  WorkDir dir_;
  std::string file_;     // the database file
  std::string address_;  // the database on the server

 private:
  QProcessEnvironment Extra(const std::string& database, bool connect) const;
  static testing_support::PrivateServer* server_;
};

}  // namespace ui_test
