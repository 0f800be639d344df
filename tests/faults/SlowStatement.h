// A statement that does its work at execute and takes a second or so on an embedded database or a
// loopback server: an INSERT of every row of a cross join of the system relations, with ID 100.
#pragma once

#include <string>

#include "FirebirdDatabase.h"

namespace faults {

inline const std::string kSlowInsert =
    "insert into T (ID) select 100 from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d "
    "where d.rdb$relation_id < 6";

// How many rows kSlowInsert adds to `database`, asked of the database itself.
inline int SlowInsertRows(const std::string& database) {
  return std::stoi(testing_support::QueryValue(
      database,
      "select count(*) from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d "
      "where d.rdb$relation_id < 6"));
}

inline std::string InsertLine(int id) { return "insert into T (ID) values (" + std::to_string(id) + ")"; }

}  // namespace faults
