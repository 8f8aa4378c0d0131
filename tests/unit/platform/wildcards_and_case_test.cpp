// Name matching (hovra/platform/names.h): wildcards, and ASCII letters
// compared without case.
#include <gtest/gtest.h>

#include <string>

#include "hovra/platform/names.h"

namespace hovra::os {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// The pattern must use up the whole name. Against "G3U1.G1" the two '?' take '3' and 'U', which
// leaves the pattern's 'U' facing '1'. The last row has no 'b' in its name, so no sharing of the
// letters among the stars can match, and a matcher that tried every sharing would take very long.
TEST(WildcardMatch, Cases) {
  const MatchCase cases[] = {
      {"G??U*.G1", "G03U1234.G1", true},
      {"G??U*.G1", "g03u1234.g1", true},
      {"G??U*.G1", "G03U.G1", true},   // '*' matches nothing
      {"G??U*.G1", "G3U1.G1", false},  // '?' needs a character
      {"G??U*.G1", "G03P1234.G1", false},
      {"G??U*.G1", "G03U1234.G1x", false},
      {"G??U*.G1", "G03U1234.G10", false},
      {"*.g1", "area.g1", true},
      {"*.g1", "AREA.G1", true},
      {"*.g1", ".g1", true},
      {"*.g1", "a.g1.g1", true},
      {"*.g1", "a.g12", false},
      {"*.g1", "g1", false},
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoringCase("G03U1234.G1", "g03u1234.g1"));
  EXPECT_TRUE(EqualsIgnoringCase("built_in geo", "BUILT_IN GEO"));
  EXPECT_FALSE(EqualsIgnoringCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoringCase("abcd", "abc"));
  // '_' is 0x5F and DEL 0x7F, the same 0x20 apart as 'A' and 'a', so folding by that bit alone
  // would make them equal.
  EXPECT_FALSE(EqualsIgnoringCase("a_", "A\x7f"));   // '_' and DEL are not letters
  EXPECT_FALSE(EqualsIgnoringCase("\xe4", "\xc4"));  // no folding beyond ASCII
}

}  // namespace
}  // namespace hovra::os
