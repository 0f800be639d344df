// The process's character type (LC_CTYPE) made UTF-8 before anything reads the locale. The Firebird
// client reads database file names in the code set of LC_CTYPE: in the C locale, or under a LANG whose
// locale is not installed, a name with any non-ASCII byte fails to transliterate, so a database in a
// Cyrillic folder would open only under some users' settings.
#pragma once

// When the environment gives LC_CTYPE a locale whose code set is not UTF-8 (or one that is not installed),
// sets LC_CTYPE=C.UTF-8 in the environment and in the process; an LC_ALL, which would hide it, is first
// spread over the other categories, so those (dates, numbers, messages) keep the user's settings. The
// application object's constructor then applies the environment with setlocale(LC_ALL, ""). Changes the
// environment and the locale: call at the very start of main, before any thread exists.
void MakeCharacterTypeUtf8();
