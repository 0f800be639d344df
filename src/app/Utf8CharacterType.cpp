#include "app/Utf8CharacterType.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <string>

namespace {

constexpr const char* kUtf8Locale = "C.UTF-8";

// Every category that LC_ALL stands for, but LC_CTYPE.
constexpr const char* kOtherCategories[] = {
    "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC",   "LC_TIME",        "LC_MESSAGES",       "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};

const char* Set(const char* name) {
  const char* value = ::getenv(name);
  return value && *value ? value : nullptr;
}

// The locale setlocale(LC_ALL, "") would give LC_CTYPE: LC_ALL, then LC_CTYPE, then LANG, else "C".
std::string CharacterTypeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = Set(name)) return value;
  return "C";
}

// Asked of a locale object of its own, so the process's locale is left as it is.
bool HasUtf8CodeSet(const std::string& name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0));
  if (!locale) return false;  // not installed: setlocale would fall back to "C"
  const char* codeSet = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeSet && (::strcasecmp(codeSet, "UTF-8") == 0 || ::strcasecmp(codeSet, "utf8") == 0);
  ::freelocale(locale);
  return utf8;
}

}  // namespace

void MakeCharacterTypeUtf8() {
  if (HasUtf8CodeSet(CharacterTypeLocale())) return;
  if (const char* all = Set("LC_ALL")) {
    const std::string value = all;
    for (const char* name : kOtherCategories) ::setenv(name, value.c_str(), 1);
    ::unsetenv("LC_ALL");
  }
  ::setenv("LC_CTYPE", kUtf8Locale, 1);
  // setlocale(LC_ALL, "") changes nothing at all when any category names a locale that is not installed
  // (a LANG=ru_RU.UTF-8 on a machine without it): the character type set now then stays.
  ::setlocale(LC_CTYPE, kUtf8Locale);
}
