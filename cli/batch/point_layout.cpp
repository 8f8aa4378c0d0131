/*
 * Works out how a point input is laid out from its first few lines. FindLayout drives the rest: it
 * samples the lines, settles the separator, splits the first line into values, and then finds the
 * position's columns from the --columns words or, without them, from the header's names. The
 * separator must come first, since the header test, the column numbers and the field count all
 * rest on that split. A request that does not fit gives false and a message for the user in
 * `error`. The views and offsets in the result refer to the caller's text, which must outlive
 * them.
 */
#include "cli/batch/point_layout.h"

#include <algorithm>

#include "cli/batch/angle_text.h"
#include "cli/common/ascii_case.h"
#include "cli/common/number_text.h"

namespace hovra::cli {

namespace {

// The offsets let a caller handle what precedes a header and then drop the header itself. In "#
// c\nlon,lat\r\n1,2\n" the first sampled line has `start` 4, `text` "lon,lat" and `end` 13, just
// past its line feed.
struct SampledLine {
  std::string_view text;  // without its line feed or carriage return
  std::size_t start = 0;  // its offset in the text
  std::size_t end = 0;    // after its line feed
  bool crlf = false;      // it ends in a carriage return and a line feed
};

// The first lines of `text` that are neither blank nor a comment.
std::vector<SampledLine> SampleLines(std::string_view text) {
  std::vector<SampledLine> lines;
  std::size_t start = 0;
  // Only lines that are kept count towards kSampledLines, so a long block of comments at the top
  // does not use up the sample. A last line without a line feed ends at the end of the text.
  while (start < text.size() && lines.size() < kSampledLines) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    std::string_view line =
        text.substr(start, (feed == std::string_view::npos ? end : feed) - start);
    const bool crlf = !line.empty() && line.back() == '\r';
    if (crlf) line.remove_suffix(1);
    if (!IsBlankOrComment(line)) lines.push_back({line, start, end, crlf});
    start = end;
  }
  return lines;
}

// A candidate wins only when every sampled line holds it outside quotes, and the order settles
// ties: lines like "1,5;2,5" hold both characters and are split at the semicolon. When no
// candidate is in all of them, SeparatorIn decides line by line.
FieldSeparator FindSeparator(const std::vector<SampledLine>& lines) {
  static constexpr struct {
    char c;
    FieldSeparator separator;
  } kCandidates[] = {{'\t', FieldSeparator::kTab},
                     {';', FieldSeparator::kSemicolon},
                     {',', FieldSeparator::kComma}};
  // all_of is true of an empty range, so without this an input with no sampled lines would count
  // as separated by tabs.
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

// Empty fields between separators are kept, so an index here is a column number: "a,,b" gives
// three values. Splitting stops at a bad quote, and the values before it are still returned.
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

// What a header's name says its field holds.
enum class NameKind { kOther, kLongitude, kLatitude, kX, kY, kHeight, kOrthometric };

// `name` in lower case without blanks and underscores.
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '_') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded;
}

// Names match whole once folded: "Ellipsoidal_Height" becomes "ellipsoidalheight" and is a height,
// while "latitude_deg" matches nothing and is kOther. The single letters must be tested before
// folding, which would make them equal.
NameKind KindOfName(const std::string& name) {
  // h and H differ only in case, and tell the two heights apart.
  if (name == "h") return NameKind::kHeight;
  if (name == "H") return NameKind::kOrthometric;
  const std::string folded = Folded(name);
  static constexpr struct {
    std::string_view name;
    NameKind kind;
  } kNames[] = {
      {"lon", NameKind::kLongitude},
      {"long", NameKind::kLongitude},
      {"longitude", NameKind::kLongitude},
      {"lng", NameKind::kLongitude},
      {"lat", NameKind::kLatitude},
      {"latitude", NameKind::kLatitude},
      {"x", NameKind::kX},
      {"y", NameKind::kY},
      {"h", NameKind::kHeight},
      {"height", NameKind::kHeight},
      {"ellipsoidalheight", NameKind::kHeight},
      {"ellh", NameKind::kHeight},
      {"hell", NameKind::kHeight},
      {"hae", NameKind::kHeight},
      {"orthometricheight", NameKind::kOrthometric},
      {"elevation", NameKind::kOrthometric},
      {"elev", NameKind::kOrthometric},
  };
  for (const auto& known : kNames) {
    if (folded == known.name) return known.kind;
  }
  return NameKind::kOther;
}

// Whether a number with a comma for its point, "-52,5163", is all of `text`.
bool DecimalCommaNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::size_t comma = text.find(',');
  // With the sign gone, a digit is needed on both sides of the comma, so "-,5" and "5," fail. A
  // second comma fails in the loop below, as in "1,234,567".
  if (comma == 0 || comma == std::string_view::npos || comma + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != comma && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Whether the lines of `lines` from `from` on have a field that is a number
// with a decimal comma, and none that is a number with a decimal point.
bool HoldsDecimalCommas(const std::vector<SampledLine>& lines, std::size_t from) {
  bool commas = false;
  for (std::size_t i = from; i < lines.size(); ++i) {
    for (const std::string& value : FieldValues(lines[i].text, ';')) {
      double number = 0.0;
      // One number with a decimal point settles it for the whole sample. Text that merely holds a
      // point does not parse as a number and has no say.
      if (value.find('.') != std::string::npos && ParseNumber(value, number)) return false;
      commas = commas || DecimalCommaNumber(value);
    }
  }
  return commas;
}

// The field of a --columns word: a number from 1, or the name of a header
// field (exactly, else in either case); -1 for none. `named` tells which.
int ColumnOf(const std::string& word, const std::vector<std::string>& header, bool& named) {
  int number = 0;
  // A word that reads as a count is a position, "3" giving index 2, even if some header field has
  // that very text as its name.
  named = !ParseCount(word, 1, 1 << 20, number);
  if (!named) return number - 1;
  // The exact pass runs over all the fields before case is ignored: with the header "H,h" the word
  // "h" gives index 1, where a single loose pass would stop at 0.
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

// One field that does not look like a name is enough to make the line data: "lon,lat,2020" is not
// a header by this test. Empty fields are passed over, but a line of nothing else is no header
// either.
bool HeaderNames(const std::vector<std::string>& fields) {
  // A header names a longitude and a latitude at least.
  if (fields.size() < 2) return false;
  bool named = false;
  for (const std::string& field : fields) {
    if (field.empty()) continue;
    // Where char is signed, bytes from 0x80 on are negative and would fail the comparison with
    // 0xC3 without this cast.
    const unsigned char c = static_cast<unsigned char>(field[0]);
    // A letter, '_', or a UTF-8 letter beyond ASCII (from U+00C0 on).
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0xC3;
    if (!letter || ReadsAsAngle(field)) return false;
    named = true;
  }
  return named;
}

// `error` gets only the end of a sentence, since FindLayout puts the quoted header line before it.
bool RolesFromNames(const std::vector<std::string>& names, bool reverse, int column[3],
                    std::string& error) {
  // Indexed by NameKind, with one element for each of its values: a new kind needs a larger array.
  int found[7];
  std::fill(std::begin(found), std::end(found), -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameKind kind = KindOfName(names[i]);
    if (kind == NameKind::kOther) continue;
    int& slot = found[static_cast<int>(kind)];
    if (slot >= 0) {
      error = "names '" + names[static_cast<std::size_t>(slot)] + "' and '" + names[i] + "' alike";
      return false;
    }
    slot = static_cast<int>(i);
  }
  const auto at = [&](NameKind kind) { return found[static_cast<int>(kind)]; };
  // x and y are a longitude and latitude only beside other geographic names.
  const bool geographic = at(NameKind::kLongitude) >= 0 || at(NameKind::kLatitude) >= 0 ||
                          at(NameKind::kHeight) >= 0 || at(NameKind::kOrthometric) >= 0;
  // A longitude name beats x, and likewise a latitude name beats y. So "x,y,h" gives columns 0, 1
  // and 2, while "x,y" alone gives -1 for both and is refused below.
  column[0] = at(NameKind::kLongitude) >= 0 ? at(NameKind::kLongitude)
              : geographic                  ? at(NameKind::kX)
                                            : -1;
  column[1] = at(NameKind::kLatitude) >= 0 ? at(NameKind::kLatitude)
              : geographic                 ? at(NameKind::kY)
                                           : -1;
  // Stays -1 when there is no such height, which is allowed. Without `reverse`, a header with only
  // H is accepted and its H is not taken for an ellipsoidal height.
  column[2] = at(reverse ? NameKind::kOrthometric : NameKind::kHeight);
  if (column[0] < 0 || column[1] < 0) {
    error = "names no longitude and latitude field (lon, longitude, lng, lat, latitude...)";
    return false;
  }
  if (reverse && column[2] < 0 && at(NameKind::kHeight) >= 0) {
    error = "names the ellipsoidal height '" +
            names[static_cast<std::size_t>(at(NameKind::kHeight))] +
            "', but --reverse reads an orthometric height H";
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
  // With decimal commas asked for, a comma is never a separator.
  if (request.decimalComma && (layout.lines.separator == FieldSeparator::kPerLine ||
                               layout.lines.separator == FieldSeparator::kComma)) {
    layout.lines.separator = FieldSeparator::kBlanks;
  }
  layout.lines.latlon = request.latlon;
  std::vector<std::string> first;
  // Split as this line's own separator says, since kPerLine names no character by itself.
  if (!lines.empty())
    first = FieldValues(lines[0].text, SeparatorIn(layout.lines.separator, lines[0].text));
  bool named = false;
  if (!request.columns.empty()) {
    layout.lines.chosen = true;
    // The height is optional and the loop writes only the roles that are given, so two words must
    // leave it marked as absent.
    layout.lines.column[2] = -1;
    for (std::size_t role = 0; role < request.columns.size() && role < 3; ++role) {
      bool byName = false;
      const int column = ColumnOf(request.columns[role],
                                  request.noHeader ? std::vector<std::string>{} : first, byName);
      // One word matched by name is enough to make the first line a header, even where HeaderNames
      // would refuse it: with --columns lon,lat the line "lon,lat,2020" is one.
      named = named || byName;
      if (column < 0) {
        error = request.noHeader || lines.empty()
                    ? "--columns names '" + request.columns[role] + "', which needs a header line"
                    : "--columns: the header line has no field '" + request.columns[role] + "'";
        return false;
      }
      // One field cannot be two of the position's numbers.
      for (std::size_t other = 0; other < role; ++other) {
        // Compares the resolved columns, not the words: with the header "lon,lat", the words "2"
        // and "lat" both give index 1 and are refused as field 2.
        if (layout.lines.column[other] == column) {
          error = "--columns: '" + request.columns[other] + "' and '" + request.columns[role] +
                  "' name the same field (" + std::to_string(column + 1) + ")";
          return false;
        }
      }
      layout.lines.column[role] = column;
    }
  }
  // An input of only blank lines and comments is not an error; columns chosen by number stay set,
  // and there is no header.
  if (lines.empty()) return true;
  layout.fields = static_cast<int>(first.size());
  layout.crlf = lines[0].crlf;
  layout.hasHeader =
      !request.noHeader && lines[0].text.size() <= kLongestLine && (named || HeaderNames(first));
  // Columns chosen by the user win, so a header whose names mean nothing to RolesFromNames is
  // still accepted with --columns.
  if (layout.hasHeader && !layout.lines.chosen) {
    if (!RolesFromNames(first, request.reverse, layout.lines.column, error)) {
      constexpr std::size_t kShown = 60;  // a header's text in the message, cut short
      const std::string_view shown = lines[0].text.substr(0, kShown);
      // The right side is built in full before it is assigned, so it can still hold the reason
      // that RolesFromNames left in `error`.
      error = "the header line '" + std::string(shown) +
              (shown.size() < lines[0].text.size() ? "...' " : "' ") + error +
              ": give --columns LON,LAT[,H], by number from 1 or by name";
      return false;
    }
    layout.lines.chosen = true;
  }
  // Commas are looked for only between semicolons, where "-52,5163;13,4" can be read in just one
  // way. The header is skipped, as its names are not numbers to judge by.
  layout.lines.decimalComma =
      request.decimalComma || (layout.lines.separator == FieldSeparator::kSemicolon &&
                               HoldsDecimalCommas(lines, layout.hasHeader ? 1 : 0));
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
