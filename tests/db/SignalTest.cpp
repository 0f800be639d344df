// A termination signal is the program's to handle: the Firebird client must not shut the connections
// down on its own when the process gets one. The client reacts to SIGINT and SIGTERM on a thread of its
// own, which calls fb_shutdown with the reason fb_shutrsn_signal; that thread is not always there (the
// client often loses it as it starts), so the tests make that call themselves and see what it does with
// and without the program's answer to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "DbTestUtil.h"

namespace db_test {
namespace {

using TerminationSignal = EmbeddedDatabase;

TEST_F(TerminationSignal, ShutdownIsRefusedAndTheConnectionGoesOn) {
  // The program's connection, which loads the client and registers the program's answer.
  Exec("insert into N_POPR values ('before')");
  testing_support::ShutDownForASignal();
  EXPECT_NO_THROW(Exec("insert into N_POPR values ('after')"))
      << "the shutdown ended the program's connection";
  EXPECT_EQ(Value("select count(*) from N_POPR"), "2");
}

// The same call in a process where the program never loaded the client, so nothing refuses: it ends the
// open attachment. A process of its own, started afresh, since the call ends its client for good.
TEST(TerminationSignalUnanswered, ShutdownEndsTheConnection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          const testing_support::WorkDir dir;
          const std::string path = dir.file("popr.gdb");
          testing_support::CreateDatabase(path);
          testing_support::DirectConnection attachment(path);
          attachment.Execute("insert into N_POPR values ('before')");
          testing_support::ShutDownForASignal();
          try {
            attachment.Execute("insert into N_POPR values ('after')");
            std::cerr << "the attachment still works" << std::endl;
          } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "connection shutdown");
}

}  // namespace
}  // namespace db_test
