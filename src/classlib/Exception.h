// The class library's exception family. Every failure travels as one of these; the application's error
// display shows Message() and the two routines that catch failures show fixed texts instead.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "classlib/Win1251.h"

class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  Exception(AnsiString message, std::string reason)
      : message_(std::move(message)), reason_(std::move(reason)) {}
  const AnsiString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // What the fixed message does not say, as one line for standard error (a link that was not followed);
  // empty for most failures.
  const std::string& Reason() const noexcept { return reason_; }

 private:
  AnsiString message_;
  std::string reason_;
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
