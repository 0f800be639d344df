// Helpers shared by the database layer's tests.
#pragma once

#include "BoxRecorder.h"
#include "EmbeddedDatabase.h"
#include "ScopedEnv.h"
#include "db/ClientLibrary.h"

namespace db_test {

using testing_support::BoxRecorder;
using testing_support::DefaultLogin;
using testing_support::EmbeddedDatabase;
using testing_support::ScopedEnv;

// Puts back the file that stands for the platform's client library, whatever a test set it to.
class SavedPlatformClient {
 public:
  SavedPlatformClient() = default;
  ~SavedPlatformClient() { db::SetPlatformClientLibrary(saved_); }
  SavedPlatformClient(const SavedPlatformClient&) = delete;
  SavedPlatformClient& operator=(const SavedPlatformClient&) = delete;

 private:
  AnsiString saved_ = db::PlatformClientLibrary();
};

}  // namespace db_test
