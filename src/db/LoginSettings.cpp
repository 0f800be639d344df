/*
 * Looks the login up in the environment anew on each call, caching nothing.
 */
#include "db/LoginSettings.h"

#include <cstdlib>

namespace {

AnsiString Setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // Only a null pointer, meaning unset, selects the fallback.
  return AnsiString(value ? value : fallback);
}

}  // namespace

AnsiString UserNameSetting() { return Setting("ISC_USER", "SYSDBA"); }

AnsiString PasswordSetting() { return Setting("ISC_PASSWORD", "tarnwheel"); }
