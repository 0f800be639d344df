/*
 * Keeps the hook in one function-local static, built empty on first use and exchanged by swapping.
 */
#include "classlib/Waiting.h"

#include <utility>

namespace waiting {

namespace {

Waiter& Installed() {
  static Waiter waiter;
  return waiter;
}

}  // namespace

Waiter SetWaiter(Waiter waiter) {
  std::swap(Installed(), waiter);
  return waiter;
}

const Waiter& Current() { return Installed(); }

}  // namespace waiting
