// The Firebird client used directly, for fixtures and benchmarks that must not go through the code under
// test: the master interface, a throwing status that frees itself, and a guard that turns Firebird's
// exception into one carrying the engine's text.
#pragma once

#include <firebird/Interface.h>

#include <stdexcept>
#include <string>

namespace testing_support {

inline Firebird::IMaster* Master() {
  static Firebird::IMaster* master = Firebird::fb_get_master_interface();
  return master;
}

struct ThrowingStatus : Firebird::ThrowStatusWrapper {
  ThrowingStatus() : Firebird::ThrowStatusWrapper(Master()->getStatus()) {}
  ~ThrowingStatus() { dispose(); }
};

// Runs `work` with a throwing status; a failure comes out as std::runtime_error "what: engine text".
template <class Work>
decltype(auto) Checked(const std::string& what, Work&& work) {
  ThrowingStatus status;
  try {
    return work(&status);
  } catch (const Firebird::FbException& e) {
    char text[2048];
    Master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(what + ": " + text);
  }
}

}  // namespace testing_support
