// The names that identify the built-in Firebird driver and its client library, as the connection's
// settings spell them. The driver recognises its own names here, and the window's settings use them.
#pragma once

#include <string_view>

namespace db::names {

inline constexpr std::string_view kConnectionName = "IBConnection";
inline constexpr std::string_view kDriverName = "Interbase";
inline constexpr std::string_view kDriverLibrary = "dbexpint.dll";         // any letter case
inline constexpr std::string_view kDriverEntry = "getSQLDriverINTERBASE";  // exact
// This platform's Firebird client, in any letter case; the window stores it in lower case and the
// connection routine sets it in capitals.
inline constexpr std::string_view kClientLibrary = "gds32.dll";
inline constexpr std::string_view kClientLibraryAsConnected = "GDS32.dll";

}  // namespace db::names
