// main() for tests that need no application object.
#include <gtest/gtest.h>

#include "FirebirdDatabase.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  testing_support::EndFirebirdClient();
  return status;
}
