/*
 * Fills only the first "%s"; a pattern without one comes back unchanged.
 */
#include "classlib/Exception.h"

AnsiString Format(std::string_view pattern, std::string_view argument) {
  AnsiString out(pattern);
  if (const auto at = out.find("%s"); at != AnsiString::npos) out.replace(at, 2, argument);
  return out;
}
