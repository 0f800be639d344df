// Which typed names go to a Firebird server as they are, and that a name of any length is judged
// without running out of stack (a line edit takes 32,767 characters; a pasted or preset name may be
// longer).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "classlib/DatabaseNames.h"

namespace {

struct NameCase {
  const char* name;
  bool server;
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class DatabaseName : public testing::TestWithParam<NameCase> {};

TEST_P(DatabaseName, IsAServerNameExactlyInTheFormsTheClientSendsToOne) {
  EXPECT_EQ(IsServerDatabaseName(GetParam().name), GetParam().server);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DatabaseName,
    testing::Values(
        // host, host/port and host/service before the colon, whatever the server is given after it
        NameCase{"dbhost:/srv/firebird/base.gdb", true}, NameCase{"dbhost/3051:/srv/base.gdb", true},
        NameCase{"fb.example.org:/var/lib/firebird/x.fdb", true}, NameCase{"a-b.c-d:x", true},
        NameCase{"192.168.1.5:/data/base.gdb", true}, NameCase{"1:x", true}, NameCase{"ab:x", true},
        NameCase{"[::1]:/data/base.gdb", true}, NameCase{"[2001:db8::7]/3050:/data/base.gdb", true},
        NameCase{"[::ffff:1.2.3.4]:x", true}, NameCase{"127.0.0.1/30621:C:\\IBBases\\QUENTAB7.GDB", true},
        NameCase{"fbserver/3050:\\\\filer\\bases\\X.GDB", true},
        NameCase{"fbserver/gds_db:bases/p.gdb", true}, NameCase{"relative/dir:x", true},
        NameCase{"name:with:colons", true}, NameCase{"INET://x", true},
        // the URL forms, followed by anything at all
        NameCase{"inet://127.0.0.1:3050//srv/db.gdb", true}, NameCase{"inet4://fbserver/corrections", true},
        NameCase{"inet6://[::1]:3050//srv/db.gdb", true}, NameCase{"xnet://corrections", true},
        NameCase{"wnet://x", true}, NameCase{"inet://-", true},
        // files of this machine
        NameCase{"", false}, NameCase{"plain.gdb", false}, NameCase{"/srv/bases/QUENTAB7.GDB", false},
        NameCase{"C:\\IBBases\\X.GDB", false}, NameCase{"c:x", false}, NameCase{"a:", false},
        NameCase{"trailing:", false}, NameCase{"host/3050:", false}, NameCase{"[::1]:", false},
        NameCase{"inet://", false}, NameCase{"xnet://", false}, NameCase{"-bad-host:/x.gdb", false},
        NameCase{"bad-:x", false}, NameCase{"a..b:x", false}, NameCase{".a:x", false},
        NameCase{"a.:x", false}, NameCase{"host name:x", false}, NameCase{"under_score:x", false},
        NameCase{"host/:x", false}, NameCase{"host/se.rv:x", false}, NameCase{"host/a/b:x", false},
        NameCase{"[]:x", false}, NameCase{"[12]:x", false}, NameCase{"[::g]:x", false},
        NameCase{"[::1]x:y", false}, NameCase{"[::1", false}, NameCase{"\xE1\xE0\xE7\xE0:1.gdb", false},
        NameCase{"inet:/x", true}, NameCase{"inet5://x", true}),
    [](const auto& row) {
      std::string name;
      for (const char c : std::string(row.param.name))
        name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
      return std::to_string(row.index) + "_" + name;
    });

// Names of the most a line edit takes and of a million characters, each of the shapes that make a
// matcher work per character: a long rest, a long host, many labels, a long bracketed address, a long
// service, and a long plain file name.
std::string Repeat(const std::string& piece, std::size_t length) {
  std::string out;
  while (out.size() < length) out += piece;
  return out;
}

struct LongCase {
  const char* name;
  std::string (*make)(std::size_t length);  // a name of exactly `length` characters
  bool server;
};
void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

class LongName : public testing::TestWithParam<std::tuple<LongCase, std::size_t>> {};

TEST_P(LongName, IsJudgedWhateverItsLength) {
  const auto& [c, length] = GetParam();
  const std::string name = c.make(length);
  ASSERT_EQ(name.size(), length);
  EXPECT_EQ(IsServerDatabaseName(name), c.server);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LongName,
    testing::Combine(
        testing::Values(
            LongCase{"LongRest", [](std::size_t n) { return "fbserver:" + std::string(n - 9, 'x'); }, true},
            LongCase{"LongHost", [](std::size_t n) { return std::string(n - 2, 'h') + ":x"; }, true},
            LongCase{"ManyLabels",
                     [](std::size_t n) { return Repeat("a-b.", n - 4).substr(0, n - 4) + "c:/x"; }, true},
            LongCase{"LongBracketedAddress",
                     [](std::size_t n) { return "[" + Repeat("1:", n - 4).substr(0, n - 4) + "]:x"; }, true},
            LongCase{"LongService", [](std::size_t n) { return "h/" + std::string(n - 4, 's') + ":x"; },
                     true},
            LongCase{"LongUrl", [](std::size_t n) { return "inet://" + std::string(n - 7, 'u'); }, true},
            LongCase{"LongFileName", [](std::size_t n) { return std::string(n, 'f'); }, false},
            LongCase{"LongHostWithoutColon", [](std::size_t n) { return std::string(n, 'h'); }, false},
            LongCase{"LongHostEndingInAHyphen", [](std::size_t n) { return std::string(n - 3, 'h') + "-:x"; },
                     false}),
        testing::Values(std::size_t(32767), std::size_t(1000000))),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + "_" + std::to_string(std::get<1>(row.param));
    });

}  // namespace
