// The readers of popravki-batch's input on their own: the command line's bytes, the lists, the
// credentials and the forms of one server's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/Credentials.h"
#include "batch/DatabaseList.h"
#include "batch/Options.h"
#include "batch/ServerName.h"

namespace {

using namespace batch;

// Names are compared byte for byte: the bytes above 0x7F are not valid UTF-8, so any decoding or
// re-encoding on the way would show here.
TEST(Options, NamesKeepTheirBytesAndMixWithOptions) {
  // "-1j3" is two short options in one argument: -1 selects Guarded and j3 sets three jobs. After
  // "--" a leading dash means nothing, so "-2" ends up among the databases, in its place in the
  // order.
  const Parsed parsed = ParseArguments({"\xE1\xE0\xE7\xE0.gdb", "-1j3", "--json", "--", "-2", "x\xFF"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.command, Options::Command::Guarded);
  EXPECT_EQ(parsed.options.jobs, 3);
  EXPECT_TRUE(parsed.options.json);
  EXPECT_EQ(parsed.options.databases, (std::vector<std::string>{"\xE1\xE0\xE7\xE0.gdb", "-2", "x\xFF"}));
  // A second parse starts afresh.
  EXPECT_EQ(ParseArguments({"--script=fix.txt", "--jobs=2", "a"}).options.jobs, 2);
}

TEST(DatabaseList, SkipsAByteOrderMarkCommentsAndBlanks) {
  std::vector<std::string> names;
  std::string error;
  // Blanks, tabs and the CR go from both ends of a line, while the blank inside "b c.gdb" stays.
  // An indented # still starts a comment, and the last line counts without a newline.
  ASSERT_TRUE(
      ParseDatabaseList("\xEF\xBB\xBF# first\r\n  a.gdb \t\r\n\n\t# two\nb c.gdb\nlast", names, error));
  EXPECT_EQ(names, (std::vector<std::string>{"a.gdb", "b c.gdb", "last"}));
  // A mark elsewhere is part of the name.
  names.clear();
  ASSERT_TRUE(ParseDatabaseList("x\n\xEF\xBB\xBFy\n", names, error));
  EXPECT_EQ(names, (std::vector<std::string>{"x", "\xEF\xBB\xBFy"}));
  // The explicit length 6 carries the NUL into the string; built from the bare literal it would
  // end at "a\nb" and hold nothing to refuse.
  EXPECT_FALSE(ParseDatabaseList(std::string("a\nb\0c\n", 6), names, error));
  EXPECT_EQ(error, "line 2 holds a NUL byte, which no file name can");
}

struct Split {
  const char* name;
  std::string server, path;  // empty server: not a server database
};

TEST(ServerName, EveryFormOfOneServerIsOne) {
  const std::vector<Split> table = {
      {"Host:/srv/x.gdb", "host/3050", "/srv/x.gdb"},
      {"host/3051:alias", "host/3051", "alias"},
      {"host/03051:alias", "host/3051", "alias"},
      {"[::1]/30745:/path", "[::1]/30745", "/path"},
      {"[::1]:/path", "[::1]/3050", "/path"},
      {"inet://127.0.0.1:30745//srv/x.gdb", "127.0.0.1/30745", "/srv/x.gdb"},
      {"inet4://HOST/alias", "host/3050", "alias"},
      {"inet6://[::1]:30745/alias", "[::1]/30745", "alias"},
      {"host/gds_db:alias", "host/3050", "alias"},
      {"host:/odd://path", "host/3050", "/odd://path"},
      {"C:\\IBBases\\X.GDB", "", ""},
      {"./a.gdb", "", ""},
      {"xnet://alias", "", ""},
      {"inet://employee", "localhost/3050", "employee"},
  };
  for (const Split& row : table) {
    SCOPED_TRACE(row.name);
    const std::optional<ServerDatabase> split = SplitServerDatabase(row.name);
    if (row.server.empty()) {
      EXPECT_FALSE(split.has_value());
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the optional; a failure ends
    // the test at this row.
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->server, row.server);
    EXPECT_EQ(split->path, row.path);
  }
  // Here a bare word is a host, not a file. A slash with no port after it, a port above 65535 and
  // a blank inside the name each give nullopt.
  EXPECT_EQ(CanonicalServerAlone("LocalHost"), std::optional<std::string>("localhost/3050"));
  EXPECT_EQ(CanonicalServerAlone("[::1]/30745"), std::optional<std::string>("[::1]/30745"));
  EXPECT_EQ(CanonicalServerAlone("inet://127.0.0.1:30745/"), std::optional<std::string>("127.0.0.1/30745"));
  EXPECT_EQ(CanonicalServerAlone("host/"), std::nullopt);
  EXPECT_EQ(CanonicalServerAlone("host/70000"), std::nullopt);
  EXPECT_EQ(CanonicalServerAlone("a b"), std::nullopt);
}

TEST(Credentials, AServerLineCoversEveryFormOfItsName) {
  Credentials credentials;
  std::string error;
  // The password is the rest of the line after the user, inner blanks and quotes included: "six
  // secret six" is user six, password "secret six". Inside a quoted name, \" stands for a quote.
  ASSERT_TRUE(
      ParseCredentials("# logins\n"
                       "[::1]/30745 six secret six\r\n"
                       "127.0.0.1/30746 four pw4\n"
                       "\"host:/srv/with blank.gdb\" quoted \"pw\" q\n"
                       "\"a\\\"b.gdb\"\tlocal  pl\n"
                       "branch bare pb\n",
                       credentials, error))
      << error;
  // It captures credentials by reference, so the calls after the second parse see that parse's
  // logins.
  const auto user = [&](const char* database) {
    const std::optional<Login> login = credentials.For(database);
    return login ? login->user + "|" + login->password : std::string("none");
  };
  EXPECT_EQ(user("[::1]/30745:/path"), "six|secret six");
  EXPECT_EQ(user("inet6://[::1]:30745/alias"), "six|secret six");
  EXPECT_EQ(user("inet://127.0.0.1:30746//srv/x.gdb"), "four|pw4");
  EXPECT_EQ(user("127.0.0.1/30746:/srv/x.gdb"), "four|pw4");
  EXPECT_EQ(user("127.0.0.1:/srv/x.gdb"), "none");  // port 3050: another server
  // A line naming a database covers that path alone, however its server is spelled; another path
  // on the same host gets no login.
  EXPECT_EQ(user("HOST/3050:/srv/with blank.gdb"), "quoted|\"pw\" q");
  EXPECT_EQ(user("host:/srv/other.gdb"), "none");
  EXPECT_EQ(user("a\"b.gdb"), "local|pl");
  EXPECT_EQ(user("branch"), "bare|pb");  // a local file of that name
  EXPECT_EQ(user("branch:/srv/x.gdb"), "bare|pb");
  // A line for a server in the URL form is that server, and found as written too.
  ASSERT_TRUE(ParseCredentials("inet://Other:3n u5 p5\n", credentials, error));
  // A port that is not a number is kept as text: "Other:3n" becomes other/3n.
  EXPECT_EQ(user("other/3n:/x.gdb"), "u5|p5");
  EXPECT_EQ(user("inet://Other:3n"), "u5|p5");
}

TEST(Credentials, AMalformedLineIsRefusedByNumberWithoutItsPassword) {
  Credentials credentials;
  std::string error;
  EXPECT_FALSE(ParseCredentials("a.gdb user pw\nlonely\n", credentials, error));
  EXPECT_EQ(error, "line 2: a name and a user are needed");
  EXPECT_FALSE(ParseCredentials("\"open.gdb user secret\n", credentials, error));
  EXPECT_EQ(error, "line 1: the quoted name is not closed");
  EXPECT_FALSE(ParseCredentials("\"a.gdb\"user secret\n", credentials, error));
  EXPECT_EQ(error, "line 1: a blank must follow the quoted name");
}

}  // namespace
