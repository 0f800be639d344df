// A termination signal is the program's to handle: the Firebird client must not shut the connection
// down on its own when the process gets one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "DbTestUtil.h"

namespace db_test {
namespace {

// The client installs its own handler for SIGTERM when it starts; the program's handler, installed
// before it, would be chained behind it. Here the client's handler alone sees the signal, as it would
// in the program, and without the layer's refusal it shuts every connection down.
using TerminationSignal = EmbeddedDatabase;

TEST_F(TerminationSignal, LeavesTheConnectionOpen) {
  Exec("insert into N_POPR values ('before')");
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
  ASSERT_NE(current.sa_handler, SIG_DFL) << "the client installed no handler; the signal would end the test";
  std::raise(SIGTERM);
  // The client reacts to the signal on a thread of its own; give it time to do whatever it would.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Exec("insert into N_POPR values ('after')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), "2");
}

}  // namespace
}  // namespace db_test
