// One line of a batch: a position (longitude and latitude in degrees, an
// optional height), or a line that passes through unchanged (blank, or a
// '#' comment). The fields are split as cli/batch/point_fields.h describes; a
// '#' after them starts a comment that the line keeps. By default the
// position is the line's fields in order, longitude and latitude (latitude
// first with `latlon`) and an optional height; with chosen columns it is
// the fields of those numbers, and the line may hold any others.
#pragma once

#include <string>
#include <string_view>

#include "cli/batch/point_fields.h"

namespace hovra::cli {

enum class LineKind { kPassThrough, kPosition, kBad };

// What a field of a position holds. Its value (Index) indexes a position's
// numbers and a layout's columns.
enum class Role { kLongitude, kLatitude, kHeight };
inline constexpr Role kRoles[] = {Role::kLongitude, Role::kLatitude, Role::kHeight};
constexpr int Index(Role role) { return static_cast<int>(role); }

// What makes a line bad.
enum class LineFault {
  kNone,
  kNotANumber,
  kTooManyNumbers,
  kTooFewNumbers,
  kMixedSeparators,    // commas and blanks both separate numbers
  kOutOfRange,         // `faultRole`'s number lies outside its range
  kTooLong,            // more than kLongestLine bytes
  kSixtyOrMore,        // `faultRole`'s field has minutes or seconds of 60 or more
  kLetterContradicts,  // a hemisphere letter names the other axis than its field's
  kFieldCount,         // not `expectedFields` fields
  kBadQuote,           // a quote that does not close, or text right after one
};

// No position line is anywhere near this long: a line of more bytes before
// its line feed is a bad line wherever it lies in the input, and a batch
// never holds one whole, so that input without line feeds cannot take all
// memory.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// The ranges a position's numbers must lie in (inclusive; NaN lies in none).
inline constexpr double kLargestLongitude = 360.0;  // -360 ... 360 degrees
inline constexpr double kLargestLatitude = 90.0;    // -90 ... 90 degrees
inline constexpr double kLargestHeight = 1e8;       // -1e8 ... 1e8 m

// How the lines of one input hold their positions.
struct LineLayout {
  FieldSeparator separator = FieldSeparator::kPerLine;
  bool chosen = false;        // the position's fields are chosen by `column`
  int column[3] = {0, 1, 2};  // when chosen: the fields (from 0) by role (Index),
                              // -1 for no height
  bool latlon = false;        // unless chosen: latitude comes first
  int fieldCount = 0;         // the fields every position line has; 0 for any
  bool decimalComma = false;  // numbers have a comma for their decimal point
  bool hashRows = false;      // a line whose first field starts with '#' is a row when it
                              // reads as a position of fieldCount fields (a table with
                              // a header); else every such line is a comment
};

// The fields of a line that PositionLine keeps for its output line; a line
// of more fields is split again when it is written.
inline constexpr int kKeptFields = 8;

// What a line reads as, but for the fields it keeps: all of it is
// value-initialised before each line is read.
struct LineReading {
  LineKind kind = LineKind::kBad;
  int count = 0;               // numbers of the position, 2 or 3 (with a height)
  double numbers[3] = {};      // by role (Index): longitude, latitude, height
  std::string_view fields[3];  // their text as given (without quotes)
  bool allKept = false;        // `written` holds every field of the line
  std::string_view comment;    // from its '#' on, without trailing blanks; empty for none
  char separator = 0;          // the line's field separator, 0 for blanks
  int fieldCount = 0;          // the fields of the line
  LineFault fault = LineFault::kNone;
  Role faultRole = Role::kLongitude;  // for kOutOfRange and kSixtyOrMore
  int expectedFields = 0;             // for kFieldCount
};

struct PositionLine : LineReading {
  // The line's first min(fieldCount, kKeptFields) fields in input order
  // (unless chosen, the position's), written as they are read; the ones
  // beyond hold what an earlier reading left, so that a line costs no
  // clearing of fields it does not have.
  Field written[kKeptFields];
};

// Reads one line, without its line feed (a trailing carriage return is
// part of the line and taken as a blank), in the default layout (fields in
// order, blanks or commas per line); a line of more than kLongestLine bytes
// is bad without being read.
PositionLine ParsePositionLine(std::string_view line);

// The same in `layout`.
PositionLine ParsePositionLine(std::string_view line, const LineLayout& layout);

// The same into `out`, whatever it held.
void ParsePositionLine(std::string_view line, const LineLayout& layout, PositionLine& out);

// The same through the general reader alone. ParsePositionLine reads the
// common line of plain numbers by a quicker reader of its own, which must
// give what this gives: tests compare the two.
PositionLine ParsePositionLineInGeneral(std::string_view line, const LineLayout& layout);

// Whether `a` and `b` are the same reading of a line: every member, the
// numbers bit for bit, the kept fields of the line (its first
// min(fieldCount, kKeptFields)) and their values.
bool SameReading(const PositionLine& a, const PositionLine& b);

// Whether `line` is blank, or a comment from its first non-blank byte on
// (unless it is a row, LineLayout::hashRows).
bool IsBlankOrComment(std::string_view line);

// The name of a position's number of role `role` in messages:
// "longitude", "latitude", and "ellipsoidal height h", or "orthometric height
// H" when the third number is H.
const char* FieldName(Role role, bool orthometric);

// What is wrong with a bad line, for a message; `orthometric` as for
// FieldName.
std::string DescribeFault(const PositionLine& line, bool orthometric);

}  // namespace hovra::cli
