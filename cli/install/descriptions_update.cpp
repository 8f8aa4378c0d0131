#include "cli/install/descriptions_update.h"

#include <algorithm>

#include "cli/common/ascii_case.h"

namespace hovra::cli {

namespace {

// The byte that ends a file read in text mode.
constexpr char kEndOfFile = '\x1a';

// The bytes that would end a name or a description early, or move it to
// another line, when written into the file.
bool EndsText(char c) { return c == '>' || c == '\n' || c == '\r' || c == kEndOfFile || c == 0; }

// Whether `c` continues a UTF-8 character (10xxxxxx).
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t CharacterLength(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
  }
  return length;
}

// The length of the longest head of `text` of at most `most` bytes that
// ends at a character boundary; a byte that is not UTF-8 counts as one
// character.
std::size_t CutAtCharacter(std::string_view text, std::size_t most) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = std::max<std::size_t>(CharacterLength(text.substr(at)), 1);
    if (at + length > most) break;
    at += length;
  }
  return at;
}

}  // namespace

std::string WhyNotAGridName(std::string_view name) {
  if (name.empty()) return "a grid's name cannot be empty";
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return "a grid's name cannot hold a path separator; give the directory with --dir";
  }
  if (std::any_of(name.begin(), name.end(), EndsText)) {
    return "a grid's name cannot hold '>', a line end, a zero byte or the byte 0x1A";
  }
  return "";
}

std::string WhyNotADescription(std::string_view description) {
  if (description.size() > kLongestDescription) {
    return "it holds " + std::to_string(description.size()) +
           " bytes; a description holds at most 59 bytes";
  }
  if (std::any_of(description.begin(), description.end(), EndsText)) {
    return "a description cannot hold '>', a line end, a zero byte or the byte 0x1A";
  }
  return "";
}

std::string MakeDescription(std::string_view text) {
  std::string made(text.substr(0, CutAtCharacter(text, kLongestDescription)));
  std::replace_if(made.begin(), made.end(), EndsText, '_');
  return made;
}

bool LineNamesGrid(std::string_view line, std::string_view name) {
  const std::size_t last = line.rfind('>');
  if (last == std::string_view::npos) return false;
  const std::size_t before = last == 0 ? std::string_view::npos : line.rfind('>', last - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  std::string_view text = line.substr(start, last - start);
  // The library keeps a segment's text up to its first zero byte.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return EqualsIgnoringCase(text, name);
}

std::string UpdateDescriptions(std::string_view content, std::string_view name,
                               std::string_view description) {
  // What the library reads ends at the first 0x1A; its complete lines end at
  // the last line feed before that.
  const std::size_t read = std::min(content.find(kEndOfFile), content.size());
  const std::size_t lastFeed = content.substr(0, read).rfind('\n');
  const std::size_t complete = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;

  std::size_t match = std::string_view::npos, matchEnd = 0;
  std::string_view lineEnd = "\n";
  bool first = true;
  for (std::size_t start = 0; start < complete;) {
    const std::size_t feed = content.find('\n', start);
    std::string_view line = content.substr(start, feed - start);
    const bool crlf = !line.empty() && line.back() == '\r';
    if (crlf) line.remove_suffix(1);
    if (first) lineEnd = crlf ? "\r\n" : "\n";
    first = false;
    if (LineNamesGrid(line, name)) {
      match = start;
      matchEnd = start + line.size();  // the line end stays
    }
    start = feed + 1;
  }
  const std::string newLine = std::string(name) + ">" + std::string(description);
  std::string out(content.substr(0, match == std::string_view::npos ? complete : match));
  out += newLine;
  if (match == std::string_view::npos) {
    out += lineEnd;
    out += content.substr(complete);
  } else {
    out += content.substr(matchEnd);
  }
  return out;
}

}  // namespace hovra::cli
