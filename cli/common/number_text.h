// Numbers to and from text, through std::from_chars and std::to_chars: no
// locale, no allocation, exact round trips.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

// Reads a decimal number (an optional sign, '+' included, digits with an
// optional point and exponent, or inf / nan) from the start of
// [first, last). Returns the end of the number, or nullptr when none starts
// there. A number too large for a double reads as infinity and one too small
// as zero, each with its sign, so that callers report it against their own
// range.
const char* ParseNumberPrefix(const char* first, const char* last, double& value);

// The whole of `text` as one number.
bool ParseNumber(std::string_view text, double& value);

// The whole of `text` as a whole number from `min` to `max`.
bool ParseCount(std::string_view text, int min, int max, int& value);

// How many digits follow the point, or kShortest for the shortest text that
// reads back as the same double.
inline constexpr int kShortest = -1;

// Appends `value` to `out` with `decimals` digits after the point (values
// too large for that many digits in a short text come out in the shortest
// form).
void AppendNumber(std::string& out, double value, int decimals);

// Appends the shortest text that reads back as the same float.
void AppendFloat(std::string& out, float value);

}  // namespace hovra::cli
