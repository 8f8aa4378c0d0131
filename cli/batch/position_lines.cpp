#include "cli/batch/position_lines.h"

#include <algorithm>
#include <cstring>

#include "cli/batch/angle_text.h"
#include "cli/common/number_text.h"

namespace hovra::cli {

namespace {

// A blank of a line of plain numbers, which never has tabs for its
// separator.
bool IsPlainBlank(char c) { return IsBlank(c, 0); }

// Where the first byte of `text` that is no blank lies; its size for none.
std::size_t FirstNonBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsPlainBlank(text[i])) ++i;
  return i;
}

bool Within(double value, double limit) { return value >= -limit && value <= limit; }

// Whether a number of `line` lies outside its range; the first that does
// into `role`.
bool OutOfRange(const PositionLine& line, Role& role) {
  if (!Within(line.numbers[0], kLargestLongitude)) {
    role = Role::kLongitude;
  } else if (!Within(line.numbers[1], kLargestLatitude)) {
    role = Role::kLatitude;
  } else if (line.count == 3 && !Within(line.numbers[2], kLargestHeight)) {
    role = Role::kHeight;
  } else {
    return false;
  }
  return true;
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
  const auto blank = std::find_if(field.text.begin(), field.text.end(), IsPlainBlank);
  if (blank == field.text.end()) return false;
  double value = 0.0;
  return ParseNumber(field.text.substr(0, static_cast<std::size_t>(blank - field.text.begin())),
                     value);
}

struct Reading {
  double value = 0.0;
  AngleAxis axis = AngleAxis::kNone;
};

// The minus sign U+2212.
constexpr std::string_view kMinusSign = "\xE2\x88\x92";

// `text` with a leading minus sign U+2212 as '-' and, with `decimalComma`,
// commas as points, into `buffer`; `text` itself when it holds neither.
std::string_view Normalized(std::string_view text, bool decimalComma, std::string& buffer) {
  const bool minus = text.starts_with(kMinusSign);
  const bool comma = decimalComma && text.find(',') != std::string_view::npos;
  if (!minus && !comma) return text;
  std::string normal =
      minus ? "-" + std::string(text.substr(kMinusSign.size())) : std::string(text);
  if (comma) std::replace(normal.begin(), normal.end(), ',', '.');
  buffer = std::move(normal);
  return buffer;
}

// Reads field `field` of role `role`; kNone or what is wrong with it. An
// empty height field reads as no height.
LineFault ReadField(const Field& field, Role role, const LineLayout& layout, char separator,
                    Reading& reading) {
  if (field.number) {
    reading.value = field.value;
    return LineFault::kNone;
  }
  std::string buffer, normal;
  const std::string_view text = Normalized(ValueOf(field, buffer), layout.decimalComma, normal);
  if (role == Role::kHeight) {
    if (text.empty() || ParseNumber(text, reading.value)) return LineFault::kNone;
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

// The fields of a position by role (Index), and their readings.
struct RoleFields {
  const Field* field[3] = {};
  Reading reading[3];
};

// Reads the fields of the roles `order[0]` to `order[count - 1]`, in that
// order, into `roles`; kNone, or what is wrong with the first field that
// fails.
LineFault ReadRoles(const Role order[3], int count, const LineLayout& layout, PositionLine& line,
                    RoleFields& roles) {
  for (int i = 0; i < count; ++i) {
    const int role = Index(order[i]);
    const LineFault fault =
        ReadField(*roles.field[role], order[i], layout, line.separator, roles.reading[role]);
    if (fault != LineFault::kNone) {
      line.faultRole = order[i];
      line.fields[role] = roles.field[role]->text;
      return fault;
    }
  }
  return LineFault::kNone;
}

// The position from its fields by role (longitude, latitude and, when
// `count` is 3, height) and their readings into `line`; returns what is
// wrong with them.
LineFault PlacePosition(const RoleFields& roles, int count, PositionLine& line) {
  // An empty height field is no height.
  if (count == 3 && roles.field[2]->text.empty()) count = 2;
  bool swapped = false;
  const LineFault placed = PlaceAxes(roles.reading[0], roles.reading[1], swapped);
  if (placed != LineFault::kNone) return placed;
  // With the hemisphere letters deciding, the longitude may be the field of
  // the latitude's role.
  const int lon = swapped ? Index(Role::kLatitude) : Index(Role::kLongitude);
  const int lat = 1 - lon;
  line.numbers[0] = roles.reading[lon].value;
  line.numbers[1] = roles.reading[lat].value;
  line.fields[0] = roles.field[lon]->text;
  line.fields[1] = roles.field[lat]->text;
  if (count == 3) {
    line.numbers[2] = roles.reading[2].value;
    line.fields[2] = roles.field[2]->text;
  }
  line.count = count;
  return OutOfRange(line, line.faultRole) ? LineFault::kOutOfRange : LineFault::kNone;
}

// The roles of a line's first three fields unless chosen: longitude,
// latitude and height, or latitude first.
const Role* RolesInOrder(bool latlon) {
  static constexpr Role kLonLat[3] = {Role::kLongitude, Role::kLatitude, Role::kHeight};
  static constexpr Role kLatLon[3] = {Role::kLatitude, Role::kLongitude, Role::kHeight};
  return latlon ? kLatLon : kLonLat;
}

// Whether lines of `layout` may be lines of plain numbers: fields in order,
// separated by blanks or commas.
bool TakesPlainNumbers(const LineLayout& layout) {
  return !layout.chosen && !layout.decimalComma &&
         (layout.separator == FieldSeparator::kPerLine ||
          layout.separator == FieldSeparator::kBlanks ||
          layout.separator == FieldSeparator::kComma);
}

// The common line, two or three numbers separated by blanks or by commas
// (one kind) and perhaps a comment, read in one pass into `line` in a
// layout that TakesPlainNumbers, as the general reading below would read it. False for anything
// else, and for a position out of range: the general reading then reads the line and says what is
// wrong with it.
bool ReadPlainNumbers(std::string_view text, const LineLayout& layout, PositionLine& line) {
  const FieldSeparator separator = layout.separator;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && IsPlainBlank(*p)) ++p;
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
    while (p != end && IsPlainBlank(*p)) ++p;
    if (p == end) break;
    if (*p == '#') {
      const char* last = end;
      while (IsPlainBlank(last[-1])) --last;
      line.comment = std::string_view(p, static_cast<std::size_t>(last - p));
      break;
    }
    if (*p == ',') {
      commas = true;
      ++p;
      while (p != end && IsPlainBlank(*p)) ++p;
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
  const Role* const order = RolesInOrder(layout.latlon);
  for (int i = 0; i < count; ++i) {
    const int role = Index(order[i]);
    line.numbers[role] = line.written[i].value;
    line.fields[role] = line.written[i].text;
  }
  line.count = count;
  line.separator = commas ? ',' : 0;
  line.fieldCount = count;
  line.allKept = true;
  Role role = Role::kLongitude;
  return !OutOfRange(line, role);
}

// Reads the fields of a line that is not blank or a comment into `line`;
// returns what is wrong with them, kNone for a position.
LineFault ReadFields(std::string_view text, const LineLayout& layout, PositionLine& line) {
  // A row whose first field starts with '#' has its separator after it.
  const std::size_t hash = layout.hashRows ? FirstNonBlank(text) : text.size();
  const bool hashRow = hash < text.size() && text[hash] == '#';
  line.separator = SeparatorIn(layout.separator, hashRow ? text.substr(hash + 1) : text);
  FieldSplitter splitter = SplitFields(text, line.separator);
  splitter.hashField = hashRow;
  Field field;
  Field chosen[3];
  int fields = 0;
  bool extraNotNumber = false;  // beyond the third field, unless chosen
  bool lastEmpty = false;       // the last field is empty and unquoted
  while (NextField(splitter, field)) {
    lastEmpty = field.text.empty() && !field.quoted;
    if (fields < kKeptFields) line.written[fields] = field;
    if (layout.chosen) {
      for (const Role role : kRoles) {
        if (layout.column[Index(role)] == fields) chosen[Index(role)] = field;
      }
    } else if (fields >= 3 && !extraNotNumber && !field.number && !lastEmpty) {
      std::string buffer;
      double value = 0.0;
      extraNotNumber = !ParseNumber(ValueOf(field, buffer), value);
    }
    ++fields;
  }
  // A separator that ends the line ends the last field: no field follows.
  if (line.separator != 0 && lastEmpty && fields > 1 && !splitter.badQuote &&
      (layout.fieldCount == 0 || fields == layout.fieldCount + 1)) {
    --fields;
  }
  line.comment = splitter.comment;
  line.fieldCount = fields;
  line.allKept = fields <= kKeptFields;
  if (splitter.badQuote) return LineFault::kBadQuote;
  if (layout.fieldCount > 0 && fields != layout.fieldCount) {
    line.expectedFields = layout.fieldCount;
    return LineFault::kFieldCount;
  }
  RoleFields roles;
  if (layout.chosen) {
    const int count = layout.column[Index(Role::kHeight)] >= 0 ? 3 : 2;
    for (int role = 0; role < count; ++role) {
      if (layout.column[role] >= fields) {
        line.expectedFields = *std::max_element(layout.column, layout.column + 3) + 1;
        return LineFault::kFieldCount;
      }
      roles.field[role] = &chosen[role];
    }
    const LineFault fault = ReadRoles(kRoles, count, layout, line, roles);
    return fault != LineFault::kNone ? fault : PlacePosition(roles, count, line);
  }
  // The fields in input order, so that the first that is no number is
  // reported; a line of one field names it as a position's would.
  const Role* const order = RolesInOrder(layout.latlon && fields >= 2);
  const int count = std::min(fields, 3);
  for (int i = 0; i < count; ++i) roles.field[Index(order[i])] = &line.written[i];
  const LineFault fault = ReadRoles(order, count, layout, line, roles);
  if (fault != LineFault::kNone) return fault;
  if (count < 2) return LineFault::kTooFewNumbers;
  if (extraNotNumber) return LineFault::kNotANumber;
  if (fields > 3) return LineFault::kTooManyNumbers;
  return PlacePosition(roles, count, line);
}

}  // namespace

PositionLine ParsePositionLine(std::string_view text) { return ParsePositionLine(text, {}); }

PositionLine ParsePositionLine(std::string_view text, const LineLayout& layout) {
  PositionLine line;
  ParsePositionLine(text, layout, line);
  return line;
}

bool IsBlankOrComment(std::string_view text) {
  const std::size_t first = FirstNonBlank(text);
  return first == text.size() || text[first] == '#';
}

namespace {

// A value-initialised reading, copied over a line's before it is read (a
// copy of a constant, which costs less than building a temporary).
constexpr LineReading kUnread{};

// Reads `text` into `line`, whose reading is value-initialised; by the quick
// reader first when `quick`.
void ReadLine(std::string_view text, const LineLayout& layout, bool quick, PositionLine& line) {
  if (text.size() > kLongestLine) {
    line.fault = LineFault::kTooLong;
    return;
  }
  if (IsBlankOrComment(text)) {
    // In a table with a header a comment is a line that cannot be a row:
    // one whose first field starts with '#' is a row when it reads as one.
    if (layout.hashRows && ReadFields(text, layout, line) == LineFault::kNone) {
      line.kind = LineKind::kPosition;
      return;
    }
    static_cast<LineReading&>(line) = kUnread;
    line.kind = LineKind::kPassThrough;
    return;
  }
  if (quick && TakesPlainNumbers(layout)) {
    if (ReadPlainNumbers(text, layout, line)) {
      line.kind = LineKind::kPosition;
      return;
    }
    static_cast<LineReading&>(line) = kUnread;
  }
  line.fault = ReadFields(text, layout, line);
  if (line.fault == LineFault::kNone) line.kind = LineKind::kPosition;
}

}  // namespace

void ParsePositionLine(std::string_view text, const LineLayout& layout, PositionLine& line) {
  static_cast<LineReading&>(line) = kUnread;
  ReadLine(text, layout, true, line);
}

PositionLine ParsePositionLineInGeneral(std::string_view text, const LineLayout& layout) {
  PositionLine line;
  ReadLine(text, layout, false, line);
  return line;
}

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameField(const Field& a, const Field& b) {
  return a.text == b.text && a.quoted == b.quoted && a.doubledQuotes == b.doubledQuotes &&
         a.number == b.number && SameBits(a.value, b.value);
}

}  // namespace

bool SameReading(const PositionLine& a, const PositionLine& b) {
  if (a.kind != b.kind || a.count != b.count || a.allKept != b.allKept || a.comment != b.comment ||
      a.separator != b.separator || a.fieldCount != b.fieldCount || a.fault != b.fault ||
      a.faultRole != b.faultRole || a.expectedFields != b.expectedFields) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!SameBits(a.numbers[i], b.numbers[i]) || a.fields[i] != b.fields[i]) return false;
  }
  for (int i = 0; i < std::min(a.fieldCount, kKeptFields); ++i) {
    if (!SameField(a.written[i], b.written[i])) return false;
  }
  return true;
}

const char* FieldName(Role role, bool orthometric) {
  if (role == Role::kLongitude) return "longitude";
  if (role == Role::kLatitude) return "latitude";
  return orthometric ? "orthometric height H" : "ellipsoidal height h";
}

std::string DescribeFault(const PositionLine& line, bool orthometric) {
  switch (line.fault) {
    case LineFault::kNone:
      break;
    case LineFault::kNotANumber: {
      const std::string_view text = line.fields[Index(line.faultRole)];
      // A field beyond the position's has no name.
      if (text.data() == nullptr) return "not a number";
      std::string message = "not a number: " + std::string(FieldName(line.faultRole, orthometric)) +
                            " '" + Shortened(text) + "'";
      std::string normal;
      double value = 0.0;
      AngleAxis axis = AngleAxis::kNone;
      const std::string_view pointed = Normalized(text, true, normal);
      if (pointed != text && text.find(',') != std::string_view::npos &&
          ParseAngle(pointed, value, axis) == AngleReading::kAngle) {
        message += ": a decimal comma is read with --decimal-comma (or in a file of semicolons)";
      }
      return message;
    }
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
      const int role = Index(line.faultRole);
      return std::string(FieldName(line.faultRole, orthometric)) + " " +
             Shortened(line.fields[role]) + " is out of range " + kRanges[role];
    }
    case LineFault::kSixtyOrMore:
      return "angle " + Shortened(line.fields[Index(line.faultRole)]) +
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
