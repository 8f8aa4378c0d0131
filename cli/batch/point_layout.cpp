#include "cli/batch/point_layout.h"

#include <algorithm>

#include "cli/batch/angle_text.h"
#include "cli/common/ascii_case.h"
#include "cli/common/number_text.h"

namespace hovra::cli {

namespace {

struct SampledLine {
  std::string_view text;  // without its line feed or carriage return
  std::size_t start = 0;  // its offset in the text
  std::size_t end = 0;    // after its line feed
};

// The first lines of `text` that are neither blank nor a comment.
std::vector<SampledLine> SampleLines(std::string_view text) {
  std::vector<SampledLine> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < kSampledLines) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    std::string_view line =
        text.substr(start, (feed == std::string_view::npos ? end : feed) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsBlankOrComment(line)) lines.push_back({line, start, end});
    start = end;
  }
  return lines;
}

FieldSeparator FindSeparator(const std::vector<SampledLine>& lines) {
  static constexpr struct {
    char c;
    FieldSeparator separator;
  } kCandidates[] = {{'\t', FieldSeparator::kTab},
                     {';', FieldSeparator::kSemicolon},
                     {',', FieldSeparator::kComma}};
  if (lines.empty()) return FieldSeparator::kPerLine;
  for (const auto& candidate : kCandidates) {
    if (std::all_of(lines.begin(), lines.end(), [&](const SampledLine& line) {
          return FindOutsideQuotes(line.text, candidate.c) != std::string_view::npos;
        })) {
      return candidate.separator;
    }
  }
  return FieldSeparator::kPerLine;
}

std::vector<std::string> FieldValues(std::string_view line, char separator) {
  std::vector<std::string> values;
  FieldSplitter splitter = SplitFields(line, separator);
  Field field;
  while (NextField(splitter, field)) {
    values.emplace_back();
    AppendFieldValue(values.back(), field);
  }
  return values;
}

bool ReadsAsAngle(const std::string& text) {
  double value = 0.0;
  AngleAxis axis = AngleAxis::kNone;
  return ParseAngle(text, value, axis) != AngleReading::kNotAnAngle;
}

// The field of a --columns word: a number from 1, or the name of a header
// field (exactly, else in either case); -1 for none. `named` tells which.
int ColumnOf(const std::string& word, const std::vector<std::string>& header, bool& named) {
  int number = 0;
  named = !ParseCount(word, 1, 1 << 20, number);
  if (!named) return number - 1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == word) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (EqualsIgnoringCase(header[i], word)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool ParseSeparator(std::string_view text, FieldSeparator& separator) {
  if (text == "blanks") {
    separator = FieldSeparator::kBlanks;
  } else if (text == "tab") {
    separator = FieldSeparator::kTab;
  } else if (text == "comma") {
    separator = FieldSeparator::kComma;
  } else if (text == "semicolon") {
    separator = FieldSeparator::kSemicolon;
  } else {
    return false;
  }
  return true;
}

bool FindLayout(std::string_view text, const PointRequest& request, PointLayout& layout,
                std::string& error) {
  layout = PointLayout{};
  const std::vector<SampledLine> lines = SampleLines(text);
  layout.lines.separator =
      request.separator == FieldSeparator::kPerLine ? FindSeparator(lines) : request.separator;
  layout.lines.latlon = request.latlon;
  std::vector<std::string> first;
  if (!lines.empty())
    first = FieldValues(lines[0].text, SeparatorIn(layout.lines.separator, lines[0].text));
  bool named = false;
  if (!request.columns.empty()) {
    layout.lines.chosen = true;
    layout.lines.column[2] = -1;
    for (std::size_t role = 0; role < request.columns.size() && role < 3; ++role) {
      bool byName = false;
      const int column = ColumnOf(request.columns[role],
                                  request.noHeader ? std::vector<std::string>{} : first, byName);
      named = named || byName;
      if (column < 0) {
        error = request.noHeader || lines.empty()
                    ? "--columns names '" + request.columns[role] + "', which needs a header line"
                    : "--columns: the header line has no field '" + request.columns[role] + "'";
        return false;
      }
      // One field cannot be two of the position's numbers.
      for (std::size_t other = 0; other < role; ++other) {
        if (layout.lines.column[other] == column) {
          error = "--columns: '" + request.columns[other] + "' and '" + request.columns[role] +
                  "' name the same field (" + std::to_string(column + 1) + ")";
          return false;
        }
      }
      layout.lines.column[role] = column;
    }
  }
  if (lines.empty()) return true;
  layout.fields = static_cast<int>(first.size());
  const int lon = layout.lines.chosen ? layout.lines.column[0] : (request.latlon ? 1 : 0);
  const int lat = layout.lines.chosen ? layout.lines.column[1] : (request.latlon ? 0 : 1);
  const bool positionFields = std::max(lon, lat) < layout.fields;
  layout.hasHeader =
      !request.noHeader &&
      (named || (positionFields && !ReadsAsAngle(first[static_cast<std::size_t>(lon)]) &&
                 !ReadsAsAngle(first[static_cast<std::size_t>(lat)])));
  if (layout.hasHeader) {
    layout.headerStart = lines[0].start;
    layout.headerEnd = lines[0].end;
    layout.header = lines[0].text;
  }
  if (layout.hasHeader || layout.lines.chosen || request.header) {
    layout.lines.fieldCount = layout.fields;
  }
  layout.lines.hashRows = layout.hasHeader;
  return true;
}

}  // namespace hovra::cli
