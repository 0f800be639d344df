// Every form of server database name an operator types into the open dialog reaches the server as typed:
// a click on "Открыть БД", the real file dialog and the connection routine, then a script line run by
// "Добавление глоб. поправок -2", against a private Firebird server with an alias of its own.
#include <ostream>
#include <string>

#include "EmbeddedDatabase.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "TestText.h"
#include "UiTestSupport.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace {

using testing_support::PrivateServer;
using testing_support::S;

// What a case's name is made of: the server's port and the two databases it serves.
struct Server {
  std::string port;
  std::string byPath;   // named by its absolute path
  std::string byAlias;  // reached only as "corrections", the alias in the server's databases.conf
};

enum class Lands { ByPath, ByAlias, Nowhere };

struct ServerName {
  const char* name;
  std::string (*typed)(const Server&);
  Lands lands;  // which database the script line goes into; Nowhere: the connection fails
};
void PrintTo(const ServerName& c, std::ostream* out) { *out << c.name; }

class ServerNames : public testing_support::WindowFixture, public testing::WithParamInterface<ServerName> {
 protected:
  ServerNames() { NewForm(); }
  void SetUp() override {
    testing_support::CreateDatabase(server_.byPath, {"create table T (ID integer)"});
    testing_support::CreateDatabase(server_.byAlias, {"create table T (ID integer)"});
    firebird.AddAlias("corrections", server_.byAlias);
    server_.port = std::to_string(firebird.port());
  }
  const Server& server() const { return server_; }
  int Rows(const std::string& file) const {
    return std::stoi(testing_support::QueryValue(firebird.Address(file), "select count(*) from T",
                                                 {.password = firebird.password()}));
  }

  testing_support::DefaultLogin login;  // the window logs in as SYSDBA with the default password
  PrivateServer firebird;               // SYSDBA's password is that default

 private:
  Server server_{"", dir.file("direct.gdb"), dir.file("aliased.gdb")};
};

TEST_P(ServerNames, AreTakenAsTypedAndReachTheirDatabase) {
  const ServerName& c = GetParam();
  const std::string typed = c.typed(server());
  testing_support::WriteBytes("script.txt", "insert into T (ID) values (7)\r\n");
  ShowActive();

  ui_test::WhenModal([&](QWidget& dialog) { ui_test::ChooseFile(dialog, QString::fromStdString(typed)); });
  MouseClick("BitBtn1");
  EXPECT_EQ(form->path.Text(), typed);
  EXPECT_EQ(form->Database.Params.Values("Database"), typed);
  const TStringList& log = form->ActivityLog();
  ASSERT_GT(log.Count(), 0);
  if (c.lands == Lands::Nowhere) {
    EXPECT_FALSE(form->Database.Connected());
    EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{S("Ошибка соединения!"_w)});
    EXPECT_EQ(log[log.Count() - 1], S("Ошибка соединения с базой: "_w) + typed);
    return;
  }
  ASSERT_TRUE(form->Database.Connected()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(log[log.Count() - 1], S("Работаем с базой: "_w) + typed);

  MouseClick("Button1");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(log[log.Count() - 1], S(texts::kLogProcessed) + "1");
  EXPECT_EQ(Rows(server().byPath), c.lands == Lands::ByPath ? 1 : 0);
  EXPECT_EQ(Rows(server().byAlias), c.lands == Lands::ByAlias ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ServerNames,
    testing::Values(
        ServerName{"Ipv4PortPath", [](const Server& s) { return "127.0.0.1/" + s.port + ":" + s.byPath; },
                   Lands::ByPath},
        ServerName{"LocalhostPortPath",
                   [](const Server& s) { return "localhost/" + s.port + ":" + s.byPath; }, Lands::ByPath},
        ServerName{"Ipv4PortAlias", [](const Server& s) { return "127.0.0.1/" + s.port + ":corrections"; },
                   Lands::ByAlias},
        ServerName{"LocalhostPortAlias",
                   [](const Server& s) { return "localhost/" + s.port + ":corrections"; }, Lands::ByAlias},
        // The path after the host keeps its own leading slash: "inet://127.0.0.1:port//abs/path".
        ServerName{"InetUrlPath",
                   [](const Server& s) { return "inet://127.0.0.1:" + s.port + "/" + s.byPath; },
                   Lands::ByPath},
        ServerName{"Inet4UrlAlias",
                   [](const Server& s) { return "inet4://localhost:" + s.port + "/corrections"; },
                   Lands::ByAlias},
        // A Windows server's path, which this server cannot resolve, and an alias it does not define.
        ServerName{"WindowsPath",
                   [](const Server& s) { return "127.0.0.1/" + s.port + ":C:\\IBBases\\QUENTAB7.GDB"; },
                   Lands::Nowhere},
        ServerName{"UnknownAlias", [](const Server& s) { return "127.0.0.1/" + s.port + ":nocorrections"; },
                   Lands::Nowhere}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
