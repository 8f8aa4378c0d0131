// Text from files shown to a person: what reaches a terminal or a message of
// it, byte by byte.
#include "cli/common/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hovra::cli {
namespace {

TEST(TerminalText, ControlsAreEscapedAndOtherTextKept) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"EGM96 15'", "EGM96 15'"},
      {"a\tb\nc\r", "a\\x09b\\x0Ac\\x0D"},
      {std::string("cut\0off", 7), "cut\\x00off"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"del\x7f", "del\\x7F"},
      // UTF-8 text is kept; its C1 controls (U+0080 ... U+009F) are not.
      {"Z\xc3\xbcrich \xe2\x80\x94 \xf0\x9f\x8c\x8d",
       "Z\xc3\xbcrich \xe2\x80\x94 \xf0\x9f\x8c\x8d"},
      {"\xc2\xa0\xc2\x9b", "\xc2\xa0\\xC2\\x9B"},
      // Bytes outside well-formed UTF-8, which an 8-bit terminal could read
      // as controls: a lone CSI, Latin-1, overlong forms, surrogates, a cut
      // sequence, beyond U+10FFFF.
      {"\x9b"
       "2J",
       "\\x9B2J"},
      {"Z\xfcrich", "Z\\xFCrich"},
      {"\xc0\x9b", "\\xC0\\x9B"},
      {"\xe0\x80\x9b", "\\xE0\\x80\\x9B"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xe2\x80", "\\xE2\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
    std::string kept;
    AppendShown(kept, c.text, false);
    EXPECT_EQ(kept, c.text);
  }
}

}  // namespace
}  // namespace hovra::cli
