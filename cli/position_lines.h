// One line of a batch: a position (longitude and latitude in decimal
// degrees, an optional height), separated by blanks or a comma, or a line
// that passes through unchanged (blank, or a '#' comment).
#pragma once

#include <string_view>

namespace hovra::cli {

enum class LineKind { kPassThrough, kPosition, kBad };

struct PositionLine {
  LineKind kind = LineKind::kBad;
  int count = 0;               // numbers read, 2 or 3 for a position
  double numbers[3] = {};      // longitude, latitude, height
  std::string_view fields[3];  // their text as given
  const char* problem = "";    // for kBad: what is wrong, for a message
};

// Reads one line, without its line feed (a trailing carriage return is
// part of the line and taken as a blank).
PositionLine ParsePositionLine(std::string_view line);

}  // namespace hovra::cli
