// A termination signal is the program's to handle: the Firebird client must not shut the connection
// down on its own when the process gets one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "ChildProcess.h"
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
  // The client reacts to a signal on a thread of its own, one signal after another: once it has asked
  // about a later one, it has done whatever it would for the first. A signal that comes before that
  // thread is ready is dropped by the client, so one is sent again until the client has asked about it.
  const auto signalUntilAsked = [](int seen) {
    for (int tick = 0;; ++tick) {
      if (testing_support::SignalShutdownsAsked() > seen) return true;
      if (tick == 2000) return false;  // 20 s
      if (tick % 20 == 0) std::raise(SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  ASSERT_TRUE(signalUntilAsked(testing_support::SignalShutdownsAsked())) << "the client never saw the signal";
  ASSERT_TRUE(signalUntilAsked(testing_support::SignalShutdownsAsked()))
      << "the client was done with signals after the first";
  Exec("insert into N_POPR values ('after')");
  EXPECT_EQ(Value("select count(*) from N_POPR"), "2");
}

}  // namespace
}  // namespace db_test
