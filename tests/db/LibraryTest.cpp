// The driver and client libraries named by the connection, loaded when it opens.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "DbTestUtil.h"
#include "db/ClientLibrary.h"
#include "db/DatabaseError.h"

namespace db_test {
namespace {

struct LibraryCase {
  const char* name;
  const char* libraryName;
  const char* getDriverFunc;
  const char* vendorLib;
  std::string error;                     // empty: the connection opens
  const char* platformClient = nullptr;  // what "gds32.dll" stands for, when not the installed client
};
// GoogleTest finds this by argument-dependent lookup, so it stays in the struct's namespace; a
// failed case is then shown by its name instead of as raw bytes.
void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

class Libraries : public EmbeddedDatabase, public testing::WithParamInterface<LibraryCase> {
 protected:
  // Reads the platform client before the test body runs and puts it back when the fixture is
  // destroyed, so a case that redirects it, even one that fails, does not affect the next.
  SavedPlatformClient savedClient_;
};

// The same outcome whether the connection is opened directly or by the first statement.
TEST_P(Libraries, AreLoadedAtConnect) {
  const LibraryCase& c = GetParam();
  Database.LibraryName = c.libraryName;
  Database.GetDriverFunc = c.getDriverFunc;
  Database.VendorLib = c.vendorLib;
  // The work folder is new and holds no such file, so the client cannot load; the expected error
  // still names VendorLib as the row spells it, GDS32.dll, not this path.
  if (c.platformClient) db::SetPlatformClientLibrary(dir.file(c.platformClient));
  SQLQuery1.SetSQL("insert into N_POPR values ('x')");
  for (const char* how : {"connect", "statement"}) {
    SCOPED_TRACE(how);
    // The second pass must load the libraries again, so a connection opened by the first is
    // closed; otherwise the statement would run on it and show nothing about loading.
    Database.Close();
    try {
      if (std::string(how) == "connect")
        Database.Open();
      else
        SQLQuery1.ExecSQL();
      // Reached only when nothing was thrown, so a row that expects an error fails here. A row
      // that expects none fails in the handler instead, where the message is compared with an
      // empty text.
      EXPECT_EQ(c.error, "");
      EXPECT_TRUE(Database.Connected());
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_FALSE(Database.Connected());
    }
  }
}

// The driver's name matches in any case, DBEXPINT.DLL as dbexpint.dll, while the entry point must
// match exactly: getsqldriverinterbase is not found.
INSTANTIATE_TEST_SUITE_P(
    Names, Libraries,
    testing::Values(LibraryCase{"Designed", "dbexpint.dll", "getSQLDriverINTERBASE", "gds32.dll", ""},
                    LibraryCase{"DriverInAnyCase", "DBEXPINT.DLL", "getSQLDriverINTERBASE", "GDS32.dll", ""},
                    LibraryCase{"ClientByItsOwnName", "dbexpint.dll", "getSQLDriverINTERBASE",
                                POPRAVKI_MULTIARCH_LIBDIR "/libfbclient.so.2", ""},
                    LibraryCase{"OtherDriver", "dbexpora.dll", "getSQLDriverINTERBASE", "gds32.dll",
                                "Unable to Load dbexpora.dll"},
                    LibraryCase{"WrongEntry", "dbexpint.dll", "getSQLDriverORACLE", "gds32.dll",
                                "Unable to Find Procedure getSQLDriverORACLE"},
                    LibraryCase{"EntryIsCaseSensitive", "dbexpint.dll", "getsqldriverinterbase", "gds32.dll",
                                "Unable to Find Procedure getsqldriverinterbase"},
                    LibraryCase{"MissingClient", "dbexpint.dll", "getSQLDriverINTERBASE",
                                "/nonexistent/libgds.so", "Unable to Load /nonexistent/libgds.so"},
                    LibraryCase{"LibraryThatIsNoClient", "dbexpint.dll", "getSQLDriverINTERBASE", "libc.so.6",
                                "Unable to Load libc.so.6"},
                    LibraryCase{"NoClientNamed", "dbexpint.dll", "getSQLDriverINTERBASE", "",
                                "Unable to Load "},
                    LibraryCase{"PlatformClientMissing", "dbexpint.dll", "getSQLDriverINTERBASE", "GDS32.dll",
                                "Unable to Load GDS32.dll", "libfbclient.so.2"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
