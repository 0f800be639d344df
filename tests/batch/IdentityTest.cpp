// The canonical server of a database name, on which both a credentials line and the state match a
// server database: every spelling of one server gives one text.
#include <gtest/gtest.h>

#include <string>

#include "batch/Identity.h"

namespace {

struct Spelling {
  const char* name;
  const char* server;  // the canonical form; empty for a local file
};

class CanonicalServerOf : public ::testing::TestWithParam<Spelling> {};

TEST_P(CanonicalServerOf, AName) { EXPECT_EQ(batch::CanonicalServer(GetParam().name), GetParam().server); }

INSTANTIATE_TEST_SUITE_P(Table, CanonicalServerOf,
                         ::testing::Values(Spelling{"db1:/srv/a.gdb", "db1/3050"},
                                           Spelling{"DB1.Example.ORG:alias", "db1.example.org/3050"},
                                           Spelling{"db1/3051:/srv/a.gdb", "db1/3051"},
                                           Spelling{"db1/03051:/srv/a.gdb", "db1/3051"},
                                           Spelling{"[::1]/30745:/srv/a.gdb", "[::1]/30745"},
                                           Spelling{"[::1]:/srv/a.gdb", "[::1]/3050"},
                                           Spelling{"inet://db1:3051//srv/a.gdb", "db1/3051"},
                                           Spelling{"inet://DB1/alias", "db1/3050"},
                                           Spelling{"inet6://[::1]:30745/alias", "[::1]/30745"},
                                           Spelling{"C:\\IBBases\\X.GDB", ""}, Spelling{"/srv/a.gdb", ""},
                                           Spelling{"a.gdb", ""}));

// A credentials line names a server alone, in any of the same spellings.
TEST(CanonicalServerPart, AServerAloneIsTheServerOfItsDatabases) {
  for (const char* server : {"db1/3051", "DB1/3051", "inet://db1:3051", "db1/3051:/srv/a.gdb"})
    EXPECT_EQ(batch::CanonicalServerPart(server), "db1/3051") << server;
  EXPECT_EQ(batch::CanonicalServerPart("db1"), "db1/3050");
  EXPECT_EQ(batch::CanonicalServerPart("[::1]/30745"), "[::1]/30745");
}

// The script's identity is its bytes' SHA-256, the name aside.
TEST(ScriptIdentityOf, IsTheSha256OfTheBytes) {
  for (const char* name : {"fix.txt", "./fix.txt"})
    EXPECT_EQ(batch::ScriptIdentityOf("abc", name).sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
