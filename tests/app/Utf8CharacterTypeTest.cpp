// The locale environment as start-up leaves it for the application object: LC_CTYPE made UTF-8 where
// the user's settings give another code set, every other category as the user set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "ScopedEnv.h"
#include "app/Utf8CharacterType.h"

namespace {

using Env = std::map<std::string, std::string>;  // the locale variables that are set

const char* const kVariables[] = {
    "LC_ALL",       "LC_CTYPE",       "LC_COLLATE",        "LC_MONETARY", "LC_NUMERIC",
    "LC_TIME",      "LC_MESSAGES",    "LC_PAPER",          "LC_NAME",     "LC_ADDRESS",
    "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"};

struct EnvCase {
  const char* name;
  Env given;
  Env made;
};
void PrintTo(const EnvCase& c, std::ostream* out) { *out << c.name; }

class Utf8CharacterType : public testing::TestWithParam<EnvCase> {};

TEST_P(Utf8CharacterType, ChangesOnlyTheCharacterType) {
  std::vector<std::unique_ptr<testing_support::ScopedEnv>> saved;
  for (const char* name : kVariables) {
    const auto it = GetParam().given.find(name);
    saved.push_back(std::make_unique<testing_support::ScopedEnv>(
        name, it == GetParam().given.end() ? std::nullopt : std::optional<std::string>(it->second)));
  }
  MakeCharacterTypeUtf8();
  Env made;
  for (const char* name : kVariables)
    if (const char* value = std::getenv(name)) made[name] = value;
  EXPECT_EQ(made, GetParam().made);
}

// xx_XX.UTF-8 and yy_YY.UTF-8 name locales that no machine has: setlocale would fall back to "C", whose
// code set is ASCII, while Qt still takes the user's formats from the names.
Env AllButCtype(const std::string& value) {
  Env env;
  for (const char* name : {"LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LC_PAPER",
                           "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
    env[name] = value;
  return env;
}
Env With(Env env, const Env& more) {
  env.insert(more.begin(), more.end());
  return env;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Utf8CharacterType,
    testing::Values(
        EnvCase{"LcAllC", {{"LC_ALL", "C"}}, With(AllButCtype("C"), {{"LC_CTYPE", "C.UTF-8"}})},
        EnvCase{"LcAllNotInstalledKeepsTheUsersFormats",
                {{"LC_ALL", "yy_YY.UTF-8"}, {"LANG", "xx_XX.UTF-8"}},
                With(AllButCtype("yy_YY.UTF-8"), {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "xx_XX.UTF-8"}})},
        EnvCase{"LangC", {{"LANG", "C"}}, {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        EnvCase{"NothingSet", {}, {{"LC_CTYPE", "C.UTF-8"}}},
        EnvCase{"LangNotInstalled",
                {{"LANG", "xx_XX.UTF-8"}, {"LC_TIME", "yy_YY.UTF-8"}},
                {{"LANG", "xx_XX.UTF-8"}, {"LC_TIME", "yy_YY.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
        EnvCase{"CtypePosixUnderAUtf8Lang",
                {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}},
                {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
        // Already UTF-8: nothing changes, an LC_ALL included.
        EnvCase{"LcAllCUtf8", {{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}, {{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}},
        EnvCase{"LangCUtf8LowerCase", {{"LANG", "C.utf8"}}, {{"LANG", "C.utf8"}}},
        EnvCase{"CtypeUtf8UnderLangC",
                {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}},
                {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        // An empty LC_ALL counts as unset, as the C library reads it.
        EnvCase{"EmptyLcAllOverLangC",
                {{"LC_ALL", ""}, {"LANG", "C"}},
                {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
