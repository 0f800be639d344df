// The parameter marker scan, and what a statement with a marker or without text does.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "DbTestUtil.h"
#include "db/DatabaseError.h"
#include "db/SQLQuery.h"

namespace db_test {
namespace {

// Checks the parameter marker scan twice: directly, text in and name out, and through SQLQuery1,
// where a marker found with ParamCheck on makes ExecSQL throw. The direct table compares the
// scan's result with an optional name. The second table runs each statement on an embedded
// database, then counts rows to see whether it took effect. A last test sends blanks, which pass
// the empty-text check and fail in the engine instead.
struct ScanCase {
  // Becomes the test's suffix, so it must be unique in its table and hold only letters, digits or
  // underscores.
  const char* name;
  std::string text;
  // An empty string is not the same as none: a colon at the end of the text is a marker with an
  // empty name, while a::b holds no marker.
  std::optional<std::string> parameter;  // the marker's name, or none
};
// Without this, googletest would print a failing case as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class FindParameter : public testing::TestWithParam<ScanCase> {};

TEST_P(FindParameter, FindsTheFirstMarkerOutsideQuotes) {
  EXPECT_EQ(db::FindParameter(GetParam().text), GetParam().parameter);
}

// Two colons together are skipped as a pair, so in a:::b the third one starts the marker b. In
// ('"', ':x') the marks open, close, open and close in turn, which leaves :x outside, and its name
// runs on to the parenthesis as x'.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindParameter,
    testing::Values(ScanCase{"NoColon", "select * from N_POPR", std::nullopt},
                    ScanCase{"Plain", "update N_POPR set KOD_UNIV = :code", "code"},
                    ScanCase{"InApostrophes", "update N_POPR set KOD_UNIV = ':code'", std::nullopt},
                    ScanCase{"InDoubleQuotes", "select \":a\" from N_POPR", std::nullopt},
                    ScanCase{"InBackquotes", "select `:a` from N_POPR", std::nullopt},
                    // Any mark ends quoted text, whichever of the three opened it.
                    ScanCase{"DoubleQuoteEndsApostrophes", "select '\" :a from T", "a"},
                    ScanCase{"BackquoteEndsApostrophes", "select '` :a from T", "a"},
                    ScanCase{"ApostropheEndsDoubleQuotes", "select \"' :b from T", "b"},
                    ScanCase{"BackquoteEndsDoubleQuotes", "select \"` :b from T", "b"},
                    ScanCase{"ApostropheEndsBackquotes", "select `' :c from T", "c"},
                    ScanCase{"DoubleQuoteEndsBackquotes", "select `\" :c from T", "c"},
                    ScanCase{"OtherMarkClosesAndTheNextReopens", "select ' \" ' , :a from T", std::nullopt},
                    ScanCase{"ApostropheInsideDoubleQuotesEndsThem", "select \" ' :x \" , :b from T", "x"},
                    ScanCase{"BackquoteInsideApostrophesEndsThem", "select ' ` :x ', :c from T", "x"},
                    ScanCase{"StringHoldingADoubleQuote", "insert into T values ('\"', ':x')", "x'"},
                    ScanCase{"AfterDoubledApostrophe", "select 'it''s', :d from T", "d"},
                    ScanCase{"UnclosedQuote", "select ':a from T", std::nullopt},
                    ScanCase{"TwoColons", "select a::b from T", std::nullopt},
                    ScanCase{"TwoColonsThenMarker", "select a::b, :c from T", "c"},
                    ScanCase{"ThreeColons", "select a:::b from T", "b"},
                    ScanCase{"ColonAtEnd", "select a from T where b = :", ""},
                    ScanCase{"ColonBeforeBlank", "select a : from T", ""},
                    ScanCase{"EndsAtBlank", "where a = :p1 and b = 1", "p1"},
                    ScanCase{"EndsAtComma", "values (:p1,2)", "p1"},
                    ScanCase{"EndsAtSemicolon", "where a = :p1;", "p1"},
                    ScanCase{"EndsAtClosingParenthesis", "values (:p1)", "p1"},
                    ScanCase{"EndsAtCr", "where a = :p1\rx", "p1"},
                    ScanCase{"EndsAtLf", "where a = :p1\nx", "p1"},
                    ScanCase{"EndsAtTextEnd", "where a = :p1", "p1"},
                    ScanCase{"TabAndEqualsDoNotEnd", "where a = :p1\t=b c", "p1\t=b"},
                    ScanCase{"CyrillicName", "where a = :" + std::string("код"_w), std::string("код"_w)}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
  const char* name;
  std::string text;
  bool paramCheck;
  // Being empty selects the branch that expects success, so a case cannot expect an error with an
  // empty message.
  std::string error;  // expected message, empty when the statement runs
  // Kept as text because it is compared with the string Rows() returns.
  const char* rows;   // rows in N_POPR and T afterwards
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class StatementText : public EmbeddedDatabase, public testing::WithParamInterface<RefusalCase> {
 protected:
  // T has two columns for the cases that insert a pair of strings.
  std::vector<std::string> Schema() const override {
    return {"create table T (A varchar(10), B varchar(10))"};
  }
  // Rows in either table.
  std::string Rows() const {
    // One sum covers both tables, so a row landing in either of them shows.
    return Value("select (select count(*) from N_POPR) + (select count(*) from T) from rdb$database");
  }
};

// A marker in a trailing comment would not bother the database, so a refused text shows it was never
// sent; with ParamCheck off the same text runs.
TEST_P(StatementText, IsRefusedBeforeReachingTheDatabaseOrRuns) {
  const RefusalCase& c = GetParam();
  SQLQuery1.ParamCheck = c.paramCheck;
  // Stands outside the try: the refusal has to come from ExecSQL, and an exception here fails the
  // test.
  SQLQuery1.SetSQL(c.text);
  if (c.error.empty()) {
    SQLQuery1.ExecSQL();
  } else {
    try {
      SQLQuery1.ExecSQL();
      // Does not leave the test, so the row count below is still checked.
      ADD_FAILURE() << "ran";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
  EXPECT_EQ(Rows(), c.rows);
}

// The scan does not recognise comments: after 'a' closes, the :x behind the dashes counts as a
// marker, while a::b there is skipped and the row goes in. Empty text is refused whatever
// ParamCheck says.
INSTANTIATE_TEST_SUITE_P(
    Texts, StatementText,
    testing::Values(RefusalCase{"Empty", "", true, "No SQL statement available", "0"},
                    RefusalCase{"EmptyWithoutParamCheck", "", false, "No SQL statement available", "0"},
                    RefusalCase{"MarkerInComment", "insert into N_POPR values ('a') -- :x", true,
                                "No value for parameter 'x'", "0"},
                    RefusalCase{"MarkerInCommentWithoutParamCheck", "insert into N_POPR values ('a') -- :x",
                                false, "", "1"},
                    RefusalCase{"QuotedColon", "insert into N_POPR values (':x')", true, "", "1"},
                    // The double quotation mark ends the apostrophes' text, so ":x" stands outside.
                    RefusalCase{"ColonAfterStringHoldingADoubleQuote", "insert into T values ('\"', ':x')",
                                true, "No value for parameter 'x''", "0"},
                    RefusalCase{"ColonAfterStringHoldingADoubleQuoteWithoutParamCheck",
                                "insert into T values ('\"', ':x')", false, "", "1"},
                    RefusalCase{"DoubleColonInComment", "insert into N_POPR values ('a') -- a::b", true, "",
                                "1"}),
    [](const auto& row) { return std::string(row.param.name); });

// Blanks only are sent as they are, and the refusal is the database's.
using BlankStatement = EmbeddedDatabase;

TEST_F(BlankStatement, IsLeftToTheDatabase) {
  SQLQuery1.SetSQL("   ");
  // Reading the text back gives the line with CR LF added.
  EXPECT_EQ(SQLQuery1.SQL(), "   \r\n");
  try {
    SQLQuery1.ExecSQL();
    FAIL() << "ran";
  } catch (const EDatabaseError& e) {
    // Looks for a part only, since the engine's message has more text around this phrase.
    EXPECT_NE(e.Message().find("Unexpected end of command"), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace db_test
