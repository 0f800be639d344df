// Helpers shared by the database layer's tests.
#pragma once

#include <optional>

#include "BoxRecorder.h"
#include "ScopedEnv.h"

namespace db_test {

using testing_support::BoxRecorder;
using testing_support::ScopedEnv;

// The login the program falls back on, whatever the environment running the tests holds.
struct DefaultLogin {
  ScopedEnv user{"ISC_USER", std::nullopt};
  ScopedEnv password{"ISC_PASSWORD", std::nullopt};
};

}  // namespace db_test
