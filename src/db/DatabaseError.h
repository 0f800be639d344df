// The one error of the database layer: the database's own message text, unchanged, or the layer's
// "Unable to Load %s" / "Unable to Find Procedure %s".
#pragma once

#include "classlib/Exception.h"

class EDatabaseError : public Exception {
  using Exception::Exception;
};
