// The database layer's own error texts. The database's texts are passed on as the engine formats them;
// these cover what the layer itself refuses before anything reaches the database. A "%s" is replaced by
// the name concerned.
#pragma once

#include <string_view>

namespace db_texts {

inline constexpr std::string_view kUnableToLoad = "Unable to Load %s";
inline constexpr std::string_view kUnableToFindProcedure = "Unable to Find Procedure %s";
inline constexpr std::string_view kNoStatement = "No SQL statement available";
inline constexpr std::string_view kNoParameterValue = "No value for parameter '%s'";
inline constexpr std::string_view kNoConnection = "No SQLConnection assigned to the query";
inline constexpr std::string_view kNoCursor = "The statement returns no rows to open";
inline constexpr std::string_view kLeftBehind =
    "The database did not answer before the program ended; the call was left behind";
inline constexpr std::string_view kUnrepresentableName =
    "The database name %s holds a '?' in place of a character Windows-1251 lacks; nothing was opened";
inline constexpr std::string_view kTransactionEnded =
    "The statement ended its own transaction; what must commit with it has nothing to commit in";
inline constexpr std::string_view kSessionEnded =
    "The connection was closed; the transaction that was open on it was rolled back";

}  // namespace db_texts
