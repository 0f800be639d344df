// The class library's exception family. Every failure travels as one of these; the application's error
// display shows Message() and the two routines that catch failures show fixed texts instead.
#pragma once

#include <exception>
#include <string_view>

#include "classlib/Win1251.h"

class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  const AnsiString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

// Stream and file failures of the string list.
class EFOpenError : public Exception {
  using Exception::Exception;
};
class EFCreateError : public Exception {
  using Exception::Exception;
};
class EWriteError : public Exception {
  using Exception::Exception;
};

// "Cannot open file %s" and the like: the one "%s" replaced by the argument, bytes unchanged.
AnsiString Format(std::string_view pattern, std::string_view argument);
