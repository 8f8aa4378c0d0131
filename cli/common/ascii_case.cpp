/*
 * Lowers ASCII letters byte by byte and builds the suffix test on the whole-text comparison, which
 * folds both sides with the platform layer's AsciiUpper.
 */
#include "cli/common/ascii_case.h"

#include <algorithm>

#include "hovra/platform/names.h"

namespace hovra::cli {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return os::AsciiUpper(x) == os::AsciiUpper(y); });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a suffix longer than
  // the text.
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace hovra::cli
