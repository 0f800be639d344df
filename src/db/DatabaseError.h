// The one error of the database layer: the database's own message text, unchanged, or the layer's
// "Unable to Load %s" / "Unable to Find Procedure %s".
#pragma once

#include "classlib/Exception.h"

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  // A local database file that could not be opened because the embedded engine was refused its lock
  // folder `lockFolder` (as the engine names it): the operator lacks a permission, the script is not at
  // fault.
  EDatabaseError(AnsiString message, AnsiString lockFolder)
      : Exception(std::move(message)), lockFolder_(std::move(lockFolder)) {}

  // The lock folder the engine could not use; empty for every other failure.
  const AnsiString& LockFolder() const noexcept { return lockFolder_; }

 private:
  AnsiString lockFolder_;
};

// A step of the database thread that had not returned within the grace periods after a request to end
// the program, or that waits behind one: it was left behind, and the program ends without it.
class EWorkLeftBehind : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};
