// The command line's letter case: the letters A to Z and a to z fold, no
// other byte, whatever the locale.
#include "cli/common/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace hovra::cli {
namespace {

TEST(AsciiCase, OnlyAsciiLettersFold) {
  // The neighbours of the letters in ASCII, and Latin-1's A and a with
  // diaeresis, which a locale's tolower could fold.
  EXPECT_EQ(AsciiLowered("@AZ[`az{\xc4\xe4 G03U.G1"), "@az[`az{\xc4\xe4 g03u.g1");
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const bool letter = (c >= 'A' && c <= 'Z');
    SCOPED_TRACE(c);
    EXPECT_EQ(AsciiLower(byte), letter ? static_cast<char>(c + 32) : byte);
  }
}

TEST(AsciiCase, ComparisonsFoldLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"GTiff", "gtiff", true}, {"EGM96.G1", "egm96.g1", true},
      {"", "", true},           {"abc", "abcd", false},
      {"abcd", "abc", false},   {"a_", "A\x7f", false},
      {"\xe4", "\xc4", false},  {"@", "`", false},
      {"[", "{", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(EqualsIgnoringCase(row.a, row.b), row.equal);
  }
  EXPECT_TRUE(EndsWithIgnoringCase("out.TIF", ".tif"));
  EXPECT_FALSE(EndsWithIgnoringCase("tif", ".tif"));
}

}  // namespace
}  // namespace hovra::cli
