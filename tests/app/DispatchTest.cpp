// The application's handler dispatch when even the error display fails.
#include <gtest/gtest.h>

#include <stdexcept>

#include "classlib/Dialogs.h"
#include "classlib/Exception.h"
#include "classlib/gui/Application.h"

namespace {

// The presenter throws while "boom" is being shown, so the runtime_error is what leaves Dispatch.
// WhenIdle must then run its callback before it returns.
TEST(Dispatch, IsNoLongerBusyWhenTheErrorDisplayItselfFails) {
  const BoxPresenter previous =
      SetBoxPresenter([](const BoxRequest&) { throw std::runtime_error("the display failed"); });
  EXPECT_THROW(Application->Dispatch([] { throw Exception("boom"); }), std::runtime_error);
  // EXPECT_THROW goes on after a failure, so the presenter is put back either way.
  SetBoxPresenter(previous);
  EXPECT_FALSE(Application->Busy()) << "every later close would wait for ever";
  bool ran = false;
  Application->WhenIdle([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
