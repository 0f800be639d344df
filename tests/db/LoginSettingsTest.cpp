/*
 * Checks how the login settings follow ISC_USER and ISC_PASSWORD: each row sets or unsets both
 * variables, then compares what the two setting functions return. The ScopedEnv objects are named
 * locals so that they outlive both reads.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "DbTestUtil.h"
#include "db/LoginSettings.h"

namespace db_test {
namespace {

struct LoginCase {
  const char* name;
  std::optional<std::string> user, password;  // the variables; nullopt leaves them unset
  std::string expectedUser, expectedPassword;
};
void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class LoginSetting : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginSetting, ComesFromTheFirebirdVariables) {
  const ScopedEnv user("ISC_USER", GetParam().user);
  const ScopedEnv password("ISC_PASSWORD", GetParam().password);
  EXPECT_EQ(UserNameSetting(), GetParam().expectedUser);
  EXPECT_EQ(PasswordSetting(), GetParam().expectedPassword);
}

// An unset variable gives the default, but one set to empty gives an empty setting, and the spaces
// around " secret " are kept. OnlyPasswordSet shows that each falls back by itself: the user is
// SYSDBA while the password is x.
INSTANTIATE_TEST_SUITE_P(Variables, LoginSetting,
                         testing::Values(LoginCase{"Unset", std::nullopt, std::nullopt, "SYSDBA",
                                                   "tarnwheel"},
                                         LoginCase{"SetEmpty", "", "", "", ""},
                                         LoginCase{"Set", "OPERATOR", " secret ", "OPERATOR", " secret "},
                                         LoginCase{"OnlyPasswordSet", std::nullopt, "x", "SYSDBA", "x"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace db_test
