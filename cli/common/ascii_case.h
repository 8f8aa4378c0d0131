// Text compared without regard to ASCII letter case, by the rule the library
// compares its file names by (hovra/platform/names.h): only the letters A to
// Z and a to z fold, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

// `c` in lower case when it is one of the letters A to Z, else `c` itself.
char AsciiLower(char c);

// `text` with the letters A to Z in lower case and every other byte kept.
std::string AsciiLowered(std::string_view text);

// Whether `a` and `b` are equal but for ASCII letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whether `text` ends in `suffix` but for ASCII letter case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace hovra::cli
