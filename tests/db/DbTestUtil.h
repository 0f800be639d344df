// Helpers shared by the database layer's tests.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BoxRecorder.h"

namespace db_test {

using testing_support::BoxRecorder;

// Sets (or, with nullopt, unsets) an environment variable and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

// The login the program falls back on, whatever the environment running the tests holds.
struct DefaultLogin {
  ScopedEnv user{"ISC_USER", std::nullopt};
  ScopedEnv password{"ISC_PASSWORD", std::nullopt};
};

}  // namespace db_test
