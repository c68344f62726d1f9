/*
 * Checks MatchRegex's result and its exact log output for matches, misses, a pattern that fails to
 * compile, a matching error and null arguments, and checks that repetition counts bytes.
 */
#include <gtest/gtest.h>

#include "config/conf_table.h"
#include "config/config_test_env.h"

namespace {

TEST(MatchRegex, ResultsAndLogLines) {
  struct RegexCase {
    const char* pattern;
    const char* subject;
    bool result;
    const char* log;
  };
  // An empty pattern matches anything and logs nothing. A null pattern or a null subject gives
  // false and also logs nothing.
  const RegexCase cases[] = {
      {"^[0-9]{9}$", "123456789", true, ""},
      {"^[0-9]{9}$", "12345678", false,
       "Sorry, no match(pattern: \"^[0-9]{9}$\", input string: \"12345678\") ...\n"},
      {"^.{1,32}$", "", false, "Sorry, no match(pattern: \"^.{1,32}$\", input string: \"\") ...\n"},
      {"", "anything", true, ""},
      {"(", "x", false, "PCRE compilation failed at offset 1: missing ) (pattern=\"(\")\n"},
      {"(*UTF8)^.$", "\xA1", false,
       "Matching error, error code: -10(pattern: \"(*UTF8)^.$\", input string: \"\xA1\")\n"},
      {nullptr, "x", false, ""},
      {"x", nullptr, false, ""},
  };
  for (const RegexCase& c : cases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "(null)");
    // The log is cleared for each case, so LogMessages holds only the lines of this one call.
    conftest::ClearLog();
    EXPECT_EQ(MatchRegex(c.pattern, c.subject), c.result);
    EXPECT_EQ(conftest::LogMessages(), c.log);
  }
}

// A two-byte subject matches "^.{1,2}$" while three bytes do not, so each byte counts as one
// character here.
TEST(MatchRegex, PatternCountsBytes) {
  EXPECT_TRUE(MatchRegex("^.{1,2}$", "\xA1\xA2"));
  EXPECT_FALSE(MatchRegex("^.{1,2}$", "\xA1\xA2\xA1"));
}

}  // namespace
