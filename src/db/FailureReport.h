// The reason behind a failure that the operator is shown only as a fixed text: one line on standard
// error, which a desktop session keeps in its journal, for whoever supports the operator.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "classlib/Win1251.h"

namespace failure_report {

// Reports "<what>: <reason>" on standard error (standard_error::Report). `what` is UTF-8 already. `reason` is
// a failure's message, the program's Windows-1251 text like the engine's messages (made so where they enter
// the program, in FirebirdClient.cpp), and is converted; one that is UTF-8 as a whole (a standard library
// exception's) is kept. Line breaks within either become "; ", other control characters blanks, so the report
// stays one line. Never pass the password in either.
void Write(std::string_view what, std::string_view reason);

// When `failure` is a local database file that the embedded engine could not open for want of its lock
// folder, what the operator can do about it, with the folder and the user's own name:
// "local database files need access to /tmp/firebird: add yourself to the group firebird (sudo adduser
// USER firebird) and log in again; or use a server name". Empty for any other failure.
std::string Remedy(const std::exception_ptr& failure);

// Writes Remedy(failure) on standard error (standard_error::Report) when there is one; nothing otherwise.
void WriteRemedy(const std::exception_ptr& failure);

// The message of `failure`, as the program's text: an Exception's Message(), a std::exception's what()
// (win1251::FromSystemText), or a note that it carried none.
AnsiString MessageOf(const std::exception_ptr& failure);

// What failed, as `what` says it; every argument is the program's Windows-1251 text.
// "connect to <database>"
std::string Connecting(std::string_view database);
// "script.txt"
std::string ScriptFile(std::string_view file);
// "script.txt, line 3: <statement>"
std::string ScriptLine(std::string_view file, int line, std::string_view statement);
// "check query: <statement>"
std::string CheckQuery(std::string_view statement);

}  // namespace failure_report
