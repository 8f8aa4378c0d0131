#include "cli/install/descriptions_update.h"

#include <cstddef>

namespace hovra::cli {

namespace {

// The largest description a grid record holds.
constexpr std::size_t kLongestDescription = 59;
// The byte that ends a file read in text mode.
constexpr char kEndOfFile = '\x1a';

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The name a line gives (without its line end), as the library reads it;
// false for a line without '>'.
bool LineName(std::string_view line, std::string_view& name) {
  const std::size_t last = line.rfind('>');
  if (last == std::string_view::npos) return false;
  const std::size_t before = last == 0 ? std::string_view::npos : line.rfind('>', last - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  name = line.substr(start, last - start);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return true;
}

}  // namespace

std::string WhyNotADescription(std::string_view description) {
  if (description.size() > kLongestDescription) {
    return "a description holds at most 59 characters";
  }
  for (const char c : description) {
    if (c == '>' || c == '\n' || c == '\r' || c == kEndOfFile) {
      return "a description cannot hold '>', a line end or the byte 0x1A";
    }
  }
  return "";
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
    std::string_view lineName;
    if (LineName(line, lineName) && SameName(lineName, name)) {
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
