// Statements that do their work at execute and take a fraction of a second on an embedded database or
// a loopback server: an INSERT of every row of a cross join of the system relations, with ID 100.
// `scale` multiplies the work (about 130,000 rows each). Runs that a close or a termination request
// meets must stay well within the grace period before a statement is cancelled, even on a loaded
// machine, so those use the smallest scale. Also the log line that such a run ends with.
#pragma once

#include <string>

#include "FirebirdDatabase.h"

namespace testing_support {

inline std::string CrossJoin(int scale) {
  return "from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d where d.rdb$relation_id "
         "< " +
         std::to_string(scale);
}

inline std::string SlowInsert(int scale = 1) { return "insert into T (ID) select 100 " + CrossJoin(scale); }

// How many rows SlowInsert(scale) adds to `database`, asked of the database itself.
inline int SlowInsertRows(const std::string& database, int scale = 1, const Login& login = {}) {
  return std::stoi(QueryValue(database, "select count(*) " + CrossJoin(scale), login));
}

// The log line of a run stopped by a request to end, as literal bytes: «Выполнение прервано после запроса
// i из n».
inline std::string InterruptedLine(int i, int n) {
  return "\xC2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xEE \xEF\xEE\xF1\xEB\xE5 "
         "\xE7\xE0\xEF\xF0\xEE\xF1\xE0 " +
         std::to_string(i) + " \xE8\xE7 " + std::to_string(n);
}

inline std::string InsertLine(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

}  // namespace testing_support
