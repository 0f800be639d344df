// Statements that do their work at execute and take a fraction of a second on an embedded database or
// a loopback server: an INSERT of every row of a cross join of the system relations, with ID 100.
// `scale` multiplies the work (about 130,000 rows each). Runs that a close or a termination request
// meets must stay well within the grace period before a statement is cancelled, even on a loaded
// machine, so those use the smallest scale.
#pragma once

#include <string>

#include "FirebirdDatabase.h"

namespace faults {

inline std::string CrossJoin(int scale) {
  return "from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d where d.rdb$relation_id "
         "< " +
         std::to_string(scale);
}

inline std::string SlowInsert(int scale = 1) { return "insert into T (ID) select 100 " + CrossJoin(scale); }

// How many rows SlowInsert(scale) adds to `database`, asked of the database itself.
inline int SlowInsertRows(const std::string& database, int scale = 1) {
  return std::stoi(testing_support::QueryValue(database, "select count(*) " + CrossJoin(scale)));
}

inline std::string InsertLine(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

}  // namespace faults
