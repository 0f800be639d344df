// A line of a run that lasts exactly as long as the test wants, shared by the fault tests and the X-server
// tests: an insert into T of an ID that the test's own transaction has inserted and not yet ended
// (HeldRows), on a database whose T keeps its IDs unique. The line waits on that key until the test
// rolls its transaction back (the line then inserts its row and commits) or commits it (the line then
// fails with the key's violation). That it is under way is read from the database. Also the insert line
// and the log line that a run stopped by a request to end finishes with.
#pragma once

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"

namespace testing_support {

inline std::string InsertLine(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

// What a database needs for a held line: T's IDs unique, so an insert waits on an uncommitted equal one.
inline constexpr const char* kUniqueIds = "create unique index T_ID on T (ID)";

// The ID of the held line, and the line.
inline constexpr int kHeldId = 100;
inline std::string HeldLine() { return InsertLine(kHeldId); }

// Holds the held line's row on `database` until Rollback or Commit (or the end of the object).
class HeldLineLock : public HeldRows {
 public:
  explicit HeldLineLock(const std::string& database, const Login& login = {})
      : HeldRows(database, {HeldLine()}, login) {}
};

// Waits, bounded, until another attachment's held line is under way on `database` (it then waits on the
// lock); false when it never was.
inline bool WaitUntilHeldLineUnderWay(const std::string& database, const Login& login = {},
                                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return ChildProcess::WaitUntil([&] { return StatementUnderWay(database, HeldLine(), login); }, limit);
}

// The log line of a run stopped by a request to end, as literal bytes: «Выполнение прервано после запроса
// i из n».
inline std::string InterruptedLine(int i, int n) {
  return "\xC2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xEE \xEF\xEE\xF1\xEB\xE5 "
         "\xE7\xE0\xEF\xF0\xEE\xF1\xE0 " +
         std::to_string(i) + " \xE8\xE7 " + std::to_string(n);
}

}  // namespace testing_support
