// The one error of the database layer: the database's own message text, unchanged, or the layer's
// "Unable to Load %s" / "Unable to Find Procedure %s".
#pragma once

#include "classlib/Exception.h"

class EDatabaseError : public Exception {
  using Exception::Exception;
};

// A step of the database thread that had not returned within the grace periods after a request to end
// the program: it was left running, and the program ends without it.
class EWorkLeftBehind : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};
