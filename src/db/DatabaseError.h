// The one error of the database layer: the database's own message text, unchanged, or the layer's
// "Unable to Load %s" / "Unable to Find Procedure %s".
#pragma once

#include <exception>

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

  // The statement may have done its work all the same: the connection was lost or shut down, the
  // statement was cancelled, or its commit failed (the server may have committed before the answer was
  // lost). Otherwise the server refused it and its transaction holds nothing of it.
  bool Uncertain() const noexcept { return uncertain_; }
  void SetUncertain() noexcept { uncertain_ = true; }

 private:
  AnsiString lockFolder_;
  bool uncertain_ = false;
};

// A step of the database thread that had not returned within the grace periods after a request to end
// the program, or that waits behind one: it was left behind, and the program ends without it.
class EWorkLeftBehind : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};

// Whether `failure` is a statement the database refused with nothing of it committed: an EDatabaseError
// that is not Uncertain and not work left behind. Anything else may have taken effect.
inline bool RefusedWithoutEffect(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const EWorkLeftBehind&) {
    return false;
  } catch (const EDatabaseError& error) {
    return !error.Uncertain();
  } catch (...) {
    return false;
  }
}
