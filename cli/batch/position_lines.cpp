#include "cli/batch/position_lines.h"

#include <algorithm>

#include "cli/batch/angle_text.h"
#include "cli/common/number_text.h"

namespace hovra::cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool Within(double value, double limit) { return value >= -limit && value <= limit; }

// The first of the numbers that lies outside its range, or -1.
int FieldOutOfRange(const PositionLine& line) {
  if (!Within(line.numbers[0], kLargestLongitude)) return 0;
  if (!Within(line.numbers[1], kLargestLatitude)) return 1;
  if (line.count == 3 && !Within(line.numbers[2], kLargestHeight)) return 2;
  return -1;
}

// A field's text in a message, cut short.
std::string Shortened(std::string_view text) {
  constexpr std::size_t kLongest = 30;
  return text.size() <= kLongest ? std::string(text)
                                 : std::string(text.substr(0, kLongest)) + "...";
}

// The value of a field: its text, or for one with doubled quotes the text
// undoubled into `buffer` (cut at its size: no number is that long).
std::string_view ValueOf(const Field& field, std::string& buffer) {
  if (!field.doubledQuotes) return field.text;
  buffer.clear();
  AppendFieldValue(buffer, field);
  return buffer;
}

// "10,5 45": in a line of commas, an unquoted field holding a blank after
// a number; one of the commas may be meant as a decimal point.
bool LooksMixed(const Field& field, char separator) {
  if (separator != ',' || field.quoted) return false;
  const auto blank = std::find_if(field.text.begin(), field.text.end(), IsBlank);
  if (blank == field.text.end()) return false;
  double value = 0.0;
  return ParseNumber(field.text.substr(0, static_cast<std::size_t>(blank - field.text.begin())),
                     value);
}

struct Reading {
  double value = 0.0;
  AngleAxis axis = AngleAxis::kNone;
};

// Reads field `field` of role `role` (0 longitude, 1 latitude, 2 height);
// kNone or what is wrong with it.
LineFault ReadField(const Field& field, int role, char separator, Reading& reading) {
  if (field.number) {
    reading.value = field.value;
    return LineFault::kNone;
  }
  std::string buffer;
  const std::string_view text = ValueOf(field, buffer);
  if (role == 2) {
    if (ParseNumber(text, reading.value)) return LineFault::kNone;
  } else {
    const AngleReading angle = ParseAngle(text, reading.value, reading.axis);
    if (angle == AngleReading::kAngle) return LineFault::kNone;
    if (angle == AngleReading::kSixtyOrMore) return LineFault::kSixtyOrMore;
  }
  return LooksMixed(field, separator) ? LineFault::kMixedSeparators : LineFault::kNotANumber;
}

// The longitude and latitude from the fields `first` (the longitude by order
// or column) and `second`: when both carry hemisphere letters of different
// axes the letters decide; else a letter must name its field's axis.
LineFault PlaceAxes(const Reading& first, const Reading& second, bool& swapped) {
  swapped = false;
  if (first.axis != AngleAxis::kNone && second.axis != AngleAxis::kNone &&
      first.axis != second.axis) {
    swapped = first.axis == AngleAxis::kLatitude;
    return LineFault::kNone;
  }
  if (first.axis == AngleAxis::kLatitude || second.axis == AngleAxis::kLongitude) {
    return LineFault::kLetterContradicts;
  }
  return LineFault::kNone;
}

// Reads field `order[i]`'s role, roles[order[i]], for i from 0 to `count`,
// into `readings`; kNone, or what is wrong with the first field that fails.
LineFault ReadRoles(const Field* const roles[3], const int order[3], int count, PositionLine& line,
                    Reading readings[3]) {
  for (int i = 0; i < count; ++i) {
    const int role = order[i];
    const LineFault fault = ReadField(*roles[role], role, line.separator, readings[role]);
    if (fault != LineFault::kNone) {
      line.faultField = role;
      line.fields[role] = roles[role]->text;
      return fault;
    }
  }
  return LineFault::kNone;
}

// The position from its fields by role (longitude, latitude and, when
// `count` is 3, height) and their readings into `line`; returns what is
// wrong with them.
LineFault PlacePosition(const Field* const roles[3], const Reading readings[3], int count,
                        PositionLine& line) {
  bool swapped = false;
  const LineFault placed = PlaceAxes(readings[0], readings[1], swapped);
  if (placed != LineFault::kNone) return placed;
  const int lon = swapped ? 1 : 0;
  line.numbers[0] = readings[lon].value;
  line.numbers[1] = readings[1 - lon].value;
  line.fields[0] = roles[lon]->text;
  line.fields[1] = roles[1 - lon]->text;
  if (count == 3) {
    line.numbers[2] = readings[2].value;
    line.fields[2] = roles[2]->text;
  }
  line.count = count;
  line.faultField = FieldOutOfRange(line);
  return line.faultField >= 0 ? LineFault::kOutOfRange : LineFault::kNone;
}

// The common line, two or three numbers separated by blanks or by commas
// (one kind) and perhaps a comment, read in one pass into `line`, as the
// general reading below would read it. False for anything else, and for a
// position out of range: the general reading then reads the line and says
// what is wrong with it.
bool ReadPlainNumbers(std::string_view text, const LineLayout& layout, PositionLine& line) {
  const FieldSeparator separator = layout.separator;
  if (layout.chosen ||
      (separator != FieldSeparator::kPerLine && separator != FieldSeparator::kBlanks &&
       separator != FieldSeparator::kComma)) {
    return false;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && IsBlank(*p)) ++p;
  int count = 0;
  bool commas = false;
  bool blanks = false;
  while (true) {
    if (count == 3) return false;
    double value = 0.0;
    const char* numberEnd = ParseNumberPrefix(p, end, value);
    if (numberEnd == nullptr) return false;
    Field& field = line.written[count++];
    field = Field{};
    field.text = std::string_view(p, static_cast<std::size_t>(numberEnd - p));
    field.number = true;
    field.value = value;
    p = numberEnd;
    while (p != end && IsBlank(*p)) ++p;
    if (p == end) break;
    if (*p == '#') {
      const char* last = end;
      while (IsBlank(last[-1])) --last;
      line.comment = std::string_view(p, static_cast<std::size_t>(last - p));
      break;
    }
    if (*p == ',') {
      commas = true;
      ++p;
      while (p != end && IsBlank(*p)) ++p;
    } else if (p == numberEnd) {
      return false;
    } else {
      blanks = true;
    }
  }
  if ((commas && blanks) || count < 2 || (commas && separator == FieldSeparator::kBlanks) ||
      (blanks && separator == FieldSeparator::kComma) ||
      (layout.fieldCount > 0 && count != layout.fieldCount)) {
    return false;
  }
  const int lon = layout.latlon ? 1 : 0;
  const Field* const roles[3] = {&line.written[lon], &line.written[1 - lon], &line.written[2]};
  for (int role = 0; role < count; ++role) {
    line.numbers[role] = roles[role]->value;
    line.fields[role] = roles[role]->text;
  }
  line.count = count;
  line.separator = commas ? ',' : 0;
  line.fieldCount = count;
  line.allKept = true;
  return FieldOutOfRange(line) < 0;
}

// Reads the fields of a line that is not blank or a comment into `line`;
// returns what is wrong with them, kNone for a position.
LineFault ReadFields(std::string_view text, const LineLayout& layout, PositionLine& line) {
  line.separator = SeparatorIn(layout.separator, text);
  FieldSplitter splitter = SplitFields(text, line.separator);
  Field field;
  Field chosen[3];
  int fields = 0;
  bool extraNotNumber = false;  // beyond the third field, unless chosen
  while (NextField(splitter, field)) {
    if (fields < kKeptFields) line.written[fields] = field;
    if (layout.chosen) {
      for (int role = 0; role < 3; ++role) {
        if (layout.column[role] == fields) chosen[role] = field;
      }
    } else if (fields >= 3 && !extraNotNumber && !field.number) {
      std::string buffer;
      double value = 0.0;
      extraNotNumber = !ParseNumber(ValueOf(field, buffer), value);
    }
    ++fields;
  }
  line.comment = splitter.comment;
  line.fieldCount = fields;
  line.allKept = fields <= kKeptFields;
  if (splitter.badQuote) return LineFault::kBadQuote;
  if (layout.fieldCount > 0 && fields != layout.fieldCount) {
    line.expectedFields = layout.fieldCount;
    return LineFault::kFieldCount;
  }
  static constexpr int kInRoleOrder[3] = {0, 1, 2};
  Reading readings[3];
  if (layout.chosen) {
    const int count = layout.column[2] >= 0 ? 3 : 2;
    for (int role = 0; role < count; ++role) {
      if (layout.column[role] >= fields) {
        line.expectedFields = *std::max_element(layout.column, layout.column + 3) + 1;
        return LineFault::kFieldCount;
      }
    }
    const Field* const roles[3] = {&chosen[0], &chosen[1], &chosen[2]};
    const LineFault fault = ReadRoles(roles, kInRoleOrder, count, line, readings);
    return fault != LineFault::kNone ? fault : PlacePosition(roles, readings, count, line);
  }
  const int count = std::min(fields, 3);
  if (count >= 2) {
    // The fields in input order, so that the first that is no number is
    // reported.
    const int lon = layout.latlon ? 1 : 0;
    const Field* const roles[3] = {&line.written[lon], &line.written[1 - lon], &line.written[2]};
    const int order[3] = {layout.latlon ? 1 : 0, layout.latlon ? 0 : 1, 2};
    const LineFault fault = ReadRoles(roles, order, count, line, readings);
    if (fault != LineFault::kNone) return fault;
    if (extraNotNumber) return LineFault::kNotANumber;
    if (fields > 3) return LineFault::kTooManyNumbers;
    return PlacePosition(roles, readings, count, line);
  }
  if (fields == 1) {
    // Its fault names the field, as a position's would.
    static constexpr int kInOrder[3] = {0, 1, 2};
    const Field* const roles[3] = {&line.written[0], nullptr, nullptr};
    const LineFault fault = ReadRoles(roles, kInOrder, 1, line, readings);
    if (fault != LineFault::kNone) return fault;
  }
  return LineFault::kTooFewNumbers;
}

}  // namespace

PositionLine ParsePositionLine(std::string_view text) { return ParsePositionLine(text, {}); }

PositionLine ParsePositionLine(std::string_view text, const LineLayout& layout) {
  PositionLine line;
  ParsePositionLine(text, layout, line);
  return line;
}

void ParsePositionLine(std::string_view text, const LineLayout& layout, PositionLine& line) {
  // Everything but the fields, which the reading writes as it reads them.
  line.kind = LineKind::kBad;
  line.count = 0;
  line.comment = {};
  line.separator = 0;
  line.fieldCount = 0;
  line.allKept = false;
  line.fault = LineFault::kNone;
  line.faultField = -1;
  line.expectedFields = 0;
  if (text.size() > kLongestLine) {
    line.fault = LineFault::kTooLong;
    return;
  }
  const auto start = std::find_if_not(text.begin(), text.end(), IsBlank);
  if (start == text.end() || *start == '#') {
    line.kind = LineKind::kPassThrough;
    return;
  }
  if (ReadPlainNumbers(text, layout, line)) {
    line.kind = LineKind::kPosition;
    return;
  }
  // What the quick reading wrote is written again.
  line.fault = ReadFields(text, layout, line);
  if (line.fault == LineFault::kNone) line.kind = LineKind::kPosition;
}

const char* FieldName(int field, bool orthometric) {
  if (field == 0) return "longitude";
  if (field == 1) return "latitude";
  return orthometric ? "orthometric height H" : "ellipsoidal height h";
}

std::string DescribeFault(const PositionLine& line, bool orthometric) {
  switch (line.fault) {
    case LineFault::kNone:
      break;
    case LineFault::kNotANumber:
      return "not a number";
    case LineFault::kTooManyNumbers:
      return "more than three numbers";
    case LineFault::kTooFewNumbers:
      return "a longitude and a latitude are needed";
    case LineFault::kMixedSeparators:
      return "commas and blanks both separate numbers (a comma is not a decimal point)";
    case LineFault::kTooLong:
      return "longer than " + std::to_string(kLongestLine) + " bytes";
    case LineFault::kOutOfRange: {
      static constexpr const char* kRanges[] = {"(-360 ... 360)", "(-90 ... 90)",
                                                "(-1e8 ... 1e8 m)"};
      const int field = line.faultField;
      return std::string(FieldName(field, orthometric)) + " " + Shortened(line.fields[field]) +
             " is out of range " + kRanges[field];
    }
    case LineFault::kSixtyOrMore:
      return "angle " + Shortened(line.fields[line.faultField]) +
             ": minutes and seconds lie below 60";
    case LineFault::kLetterContradicts:
      return "a hemisphere letter names the other axis than its field's (E and W longitude, N "
             "and S latitude; --latlon: latitude first)";
    case LineFault::kFieldCount:
      return std::to_string(line.fieldCount) + " fields where " +
             std::to_string(line.expectedFields) + " are needed";
    case LineFault::kBadQuote:
      return "a quote that does not close, or text right after a closing quote";
  }
  return "";
}

}  // namespace hovra::cli
