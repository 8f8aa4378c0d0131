#include "cli/batch/point_fields.h"

#include "cli/common/number_text.h"

namespace hovra::cli {

namespace {

// Whether a number (digits, a sign, a point, inf or nan) may start with `c`.
bool MayStartNumber(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'i' || c == 'I' ||
         c == 'n' || c == 'N';
}

void TakeComment(FieldSplitter& s) {
  const char* last = s.end;
  while (last != s.p && IsBlank(last[-1], 0)) --last;
  s.comment = std::string_view(s.p, static_cast<std::size_t>(last - s.p));
  s.p = s.end;
  s.more = false;
}

// After a field: the separator (another field follows), a comment or the
// end. False for anything else.
bool EndField(FieldSplitter& s) {
  const char* start = s.p;
  while (s.p != s.end && IsBlank(*s.p, s.separator)) ++s.p;
  if (s.p == s.end) {
    s.more = false;
  } else if (*s.p == '#') {
    TakeComment(s);
  } else if (s.separator != 0 && *s.p == s.separator) {
    ++s.p;
  } else if (s.separator != 0 || s.p == start) {
    return false;
  }
  return true;
}

}  // namespace

char SeparatorIn(FieldSeparator separator, std::string_view line) {
  switch (separator) {
    case FieldSeparator::kBlanks:
      return 0;
    case FieldSeparator::kTab:
      return '\t';
    case FieldSeparator::kComma:
      return ',';
    case FieldSeparator::kSemicolon:
      return ';';
    case FieldSeparator::kPerLine:
      break;
  }
  // A line without a comma is blank-separated; one whose first comma comes
  // before any quote or comment is comma-separated.
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return 0;
  const std::string_view before = line.substr(0, comma);
  if (before.find_first_of("\"#") == std::string_view::npos) return ',';
  // A quote may be text, the seconds of an angle ("40d26'46\"N,...").
  return FindOutsideQuotes(line, ',') != std::string_view::npos ? ',' : 0;
}

std::size_t FindOutsideQuotes(std::string_view line, char c) {
  bool quoted = false;
  bool fieldStart = true;  // at the line's start, or after a separator or a blank
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A quote opens a field only at its start: elsewhere it is text (the
    // seconds of 40d26'46"N).
    if (quoted) {
      if (line[i] != '"') continue;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;  // "" within quotes is a quote
        continue;
      }
      quoted = false;
      fieldStart = false;
      continue;
    }
    if (line[i] == '"' && fieldStart) {
      quoted = true;
      continue;
    }
    // A field starts after a separator or a blank (fields may be separated
    // by blanks).
    fieldStart = line[i] == ',' || line[i] == ';' || line[i] == '\t' || line[i] == ' ';
    if (line[i] == c) return i;
    if (line[i] == '#') break;
  }
  return std::string_view::npos;
}

FieldSplitter SplitFields(std::string_view line, char separator, bool readNumbers) {
  FieldSplitter s;
  s.readNumbers = readNumbers;
  s.p = line.data();
  s.end = line.data() + line.size();
  s.separator = separator;
  return s;
}

bool NextField(FieldSplitter& s, Field& field) {
  if (!s.more) return false;
  while (s.p != s.end && IsBlank(*s.p, s.separator)) ++s.p;
  field = Field{};
  const bool hashField = s.hashField && s.p != s.end && *s.p == '#';
  s.hashField = false;
  if (s.separator == 0 && (s.p == s.end || (*s.p == '#' && !hashField))) {
    if (s.p != s.end) TakeComment(s);
    s.more = false;
    return false;
  }
  if (s.p != s.end && *s.p == '"') {
    const char* start = ++s.p;
    while (true) {
      while (s.p != s.end && *s.p != '"') ++s.p;
      if (s.p == s.end) {
        s.badQuote = true;
        s.more = false;
        return false;
      }
      if (s.p + 1 != s.end && s.p[1] == '"') {
        field.doubledQuotes = true;
        s.p += 2;
        continue;
      }
      break;
    }
    field.text = std::string_view(start, static_cast<std::size_t>(s.p - start));
    field.quoted = true;
    ++s.p;
  } else {
    const char* start = s.p;
    // Most fields are numbers: read as one, a field ends where its number
    // does when a blank, the separator, a comment or the end follows.
    const char* numberEnd = s.readNumbers && s.p != s.end && MayStartNumber(*s.p)
                                ? ParseNumberPrefix(s.p, s.end, field.value)
                                : nullptr;
    if (numberEnd != nullptr &&
        (numberEnd == s.end || *numberEnd == '#' || IsBlank(*numberEnd, s.separator) ||
         (s.separator != 0 && *numberEnd == s.separator))) {
      const char* after = numberEnd;
      while (after != s.end && IsBlank(*after, s.separator)) ++after;
      // With a separator, blanks and more text before it belong to the field.
      if (s.separator == 0 || after == s.end || *after == '#' || *after == s.separator) {
        field.text = std::string_view(start, static_cast<std::size_t>(numberEnd - start));
        field.number = true;
        s.p = numberEnd;
        if (!EndField(s)) {
          s.badQuote = true;
          s.more = false;
          return false;
        }
        return true;
      }
    }
    if (hashField) ++s.p;
    while (s.p != s.end && *s.p != '#' &&
           (s.separator == 0 ? !IsBlank(*s.p, 0) : *s.p != s.separator)) {
      ++s.p;
    }
    const char* last = s.p;
    while (last != start && IsBlank(last[-1], s.separator)) --last;
    field.text = std::string_view(start, static_cast<std::size_t>(last - start));
  }
  if (!EndField(s)) {
    s.badQuote = true;
    s.more = false;
    return false;
  }
  return true;
}

void AppendFieldValue(std::string& out, const Field& field) {
  if (!field.doubledQuotes) {
    out.append(field.text);
    return;
  }
  for (std::size_t i = 0; i < field.text.size(); ++i) {
    out.push_back(field.text[i]);
    if (field.text[i] == '"') ++i;  // the second of a pair
  }
}

}  // namespace hovra::cli
