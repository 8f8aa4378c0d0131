#include "cli/common/terminal_text.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace hovra::cli {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of a character other than a
// control at the start of `text` (which holds at least one byte), or 0.
std::size_t PrintableSequence(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, tighter after some leads
  unsigned char high = 0xBF;
  if (lead == 0xC2) {
    low = 0xA0;  // C2 80 ... C2 9F are the C1 controls
    length = 2;
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    low = 0xA0;  // no overlong forms
    length = 3;
  } else if (lead == 0xED) {
    high = 0x9F;  // no surrogates
    length = 3;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    low = 0x90;
    length = 4;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    high = 0x8F;  // nothing beyond U+10FFFF
    length = 4;
  } else {
    return 0;  // a continuation byte, C0, C1, or F5 ... FF
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return stream != nullptr && _isatty(_fileno(stream)) != 0;
#else
  return stream != nullptr && isatty(fileno(stream)) == 1;
#endif
}

void AppendShown(std::string& out, std::string_view text, bool escape) {
  if (!escape) {
    out.append(text);
    return;
  }
  while (!text.empty()) {
    const std::size_t length = PrintableSequence(text);
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendShown(out, text, true);
  return out;
}

}  // namespace hovra::cli
