// One line of a batch: a position (longitude and latitude in decimal
// degrees, an optional height), or a line that passes through unchanged
// (blank, or a '#' comment). A position's numbers are separated by blanks,
// or by commas with or without blanks around them, one kind throughout the
// line; a '#' after the numbers starts a comment that the line keeps.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

enum class LineKind { kPassThrough, kPosition, kBad };

// What makes a line bad.
enum class LineFault {
  kNone,
  kNotANumber,
  kTooManyNumbers,
  kTooFewNumbers,
  kMixedSeparators,  // commas and blanks both separate numbers
  kOutOfRange,       // `faultField` lies outside its range
  kTooLong,          // more than kLongestLine bytes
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

struct PositionLine {
  LineKind kind = LineKind::kBad;
  int count = 0;               // numbers read, 2 or 3 for a position
  double numbers[3] = {};      // longitude, latitude, height
  std::string_view fields[3];  // their text as given
  std::string_view comment;    // from its '#' on, without trailing blanks; empty for none
  LineFault fault = LineFault::kNone;
  int faultField = -1;  // for kOutOfRange: 0 longitude, 1 latitude, 2 height
};

// Reads one line, without its line feed (a trailing carriage return is
// part of the line and taken as a blank); a line of more than kLongestLine
// bytes is bad without being read.
PositionLine ParsePositionLine(std::string_view line);

// The name of a position's number `field` (0, 1 or 2) in messages:
// "longitude", "latitude", and "ellipsoidal height h", or "orthometric height
// H" when the third number is H.
const char* FieldName(int field, bool orthometric);

// What is wrong with a bad line, for a message; `orthometric` as for
// FieldName.
std::string DescribeFault(const PositionLine& line, bool orthometric);

}  // namespace hovra::cli
