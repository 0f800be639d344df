// Unusual names reach the database, and the log as Windows-1251 text, and the password goes nowhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "CapturedOutput.h"
#include "PrivateServer.h"
#include "ScopedEnv.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace faults {
namespace {

using testing_support::CapturedOutput;
using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WriteBytes;

using NamesAndSecrets = testing_support::WindowFixture;

TEST_F(NamesAndSecrets, UnusualFolderAndFileNamesReachTheDatabaseAndTheLog) {
  // The working folder: Cyrillic letters (as the file system spells them), blanks, quotes, "=", ";", ":".
  const std::string folder = dir.file("\xD0\x91\xD0\xB0\xD0\xB7\xD1\x8B 'a' \"b\" x=y; c:d");
  std::filesystem::create_directory(folder);
  std::filesystem::current_path(folder);
  WriteBytes("logscripts.txt", "");
  WriteBytes("script.txt", "insert into T (ID) values (5)\r\n");
  // The database: the same, but for ":", which Firebird itself reads as "host:path" in any name it is
  // given, so no local file with a colon in its path can be opened at all.
  const std::string bases = dir.file("\xD0\x91\xD0\xB0\xD0\xB7\xD1\x8B 'a' \"b\" x=y;");
  std::filesystem::create_directory(bases);
  const std::string file = bases + "/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB =; 'q'.gdb";
  MakeDatabase(file);
  NewForm();
  ASSERT_TRUE(Open(*form, file)) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  Click(form->Button1);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(CountT(file), 1);
  // A colon in the database's path: refused by Firebird, reported as any failed connect, with the path
  // in the log byte for byte.
  const std::string colonPath = folder + "/x.gdb";
  EXPECT_FALSE(Open(*form, colonPath));
  EXPECT_EQ(boxes.Texts(), std::vector<AnsiString>{S(texts::kConnectFailed)});
  form->show();
  form->close();
  // The log holds the names as the program's Windows-1251 text: "Базы" and "файл" in that code page.
  const std::string basesText = dir.file("\xC1\xE0\xE7\xFB 'a' \"b\" x=y;");
  const std::string fileText = basesText + "/\xF4\xE0\xE9\xEB =; 'q'.gdb";
  const std::string colonPathText = dir.file("\xC1\xE0\xE7\xFB 'a' \"b\" x=y; c:d") + "/x.gdb";
  const std::string log = ReadBytes("logscripts.txt");
  EXPECT_NE(log.find("\r\n" + S(texts::kLogConnected) + fileText + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n" + S(texts::kLogConnectFailed) + colonPathText + "\r\n"), std::string::npos)
      << log;
  std::filesystem::current_path(dir.path());
}

TEST_F(NamesAndSecrets, ThePasswordAppearsInNoFileStreamOrShownText) {
  const std::string secret = "Zq7-not-the-default";
  testing_support::PrivateServer server(secret);
  const testing_support::ScopedEnv password("ISC_PASSWORD", secret);
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file);
  WriteBytes("script.txt", "insert into T (ID) values (1)\r\nno such statement\r\n");
  const std::string output = dir.file("streams.txt");
  {
    CapturedOutput captured(output);
    NewForm();
    form->show();
    EXPECT_TRUE(Open(*form, server.Address(file)));
    Click(form->Button1);  // one statement, then a failure
    Click(form->Button2);  // the check query
    EXPECT_FALSE(Open(*form, server.Address(dir.file("none.gdb"))));
    {
      const testing_support::ScopedEnv wrong("ISC_PASSWORD", "wrong-one");
      EXPECT_FALSE(Open(*form, server.Address(file)));  // refused by the server
      Click(form->Button2);                             // error display with the server's message
    }
    form->close();
    form.reset();
  }
  EXPECT_GE(boxes.boxes.size(), 4u);
  for (const auto& box : boxes.boxes) EXPECT_EQ(box.text.find(secret), std::string::npos) << box.text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".gdb") continue;
    EXPECT_EQ(ReadBytes(entry.path()).find(secret), std::string::npos) << entry.path();
  }
  EXPECT_NE(ReadBytes(dir.file("logscripts.txt")).find(S(texts::kLogConnected)), std::string::npos);
}

}  // namespace
}  // namespace faults
