#include "cli/position_lines.h"

#include "cli/number_text.h"

namespace hovra::cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* SkipBlanks(const char* p, const char* end) {
  while (p != end && IsBlank(*p)) ++p;
  return p;
}

PositionLine Bad(const char* problem) {
  PositionLine line;
  line.problem = problem;
  return line;
}

}  // namespace

PositionLine ParsePositionLine(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  p = SkipBlanks(p, end);
  if (p == end || *p == '#') {
    PositionLine line;
    line.kind = LineKind::kPassThrough;
    return line;
  }
  PositionLine line;
  while (true) {
    if (line.count == 3) return Bad("more than three numbers");
    const char* numberEnd = ParseNumberPrefix(p, end, line.numbers[line.count]);
    if (numberEnd == nullptr) return Bad("not a number");
    line.fields[line.count++] = std::string_view(p, static_cast<std::size_t>(numberEnd - p));
    p = SkipBlanks(numberEnd, end);
    if (p == end) break;
    if (*p == ',') {
      p = SkipBlanks(p + 1, end);
    } else if (p == numberEnd) {
      return Bad("not a number");  // text straight after a number
    }
  }
  if (line.count < 2) return Bad("a longitude and a latitude are needed");
  line.kind = LineKind::kPosition;
  return line;
}

}  // namespace hovra::cli
