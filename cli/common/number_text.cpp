#include "cli/common/number_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace hovra::cli {

namespace {

// The value of the decimal number [first, last) that from_chars found too
// large or too small for a double: infinity when its magnitude is at least 1,
// else zero, with its sign. Such a number lies hundreds of powers of ten
// away from 1, so the place of its leading digit decides.
double BeyondDoubleValue(const char* first, const char* last) {
  const bool negative = *first == '-';
  const char* p = first + (negative ? 1 : 0);
  // The number is 0.d... x 10^(magnitude + exponent), d its first nonzero
  // digit: magnitude counts the integer digits from d on, or is minus the
  // zeros between the point and d.
  std::int64_t magnitude = 0;
  bool leading = true;  // no nonzero digit seen yet
  bool fraction = false;
  for (; p != last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (leading && *p == '0') {
      if (fraction) --magnitude;
    } else {
      leading = false;
      if (!fraction) ++magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (p != last) {
    const char* digits = p + 1;
    if (digits != last && *digits == '+') ++digits;
    const auto [end, error] = std::from_chars(digits, last, exponent);
    if (error == std::errc::result_out_of_range) {
      exponent = *digits == '-' ? std::numeric_limits<std::int64_t>::min() / 2
                                : std::numeric_limits<std::int64_t>::max() / 2;
    }
  }
  // The clamped exponent keeps the sum inside int64.
  const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

const char* ParseNumberPrefix(const char* first, const char* last, double& value) {
  // from_chars takes '-' but not '+'; a '+' must not hide a second sign.
  const char* start = first;
  if (start != last && *start == '+') {
    ++start;
    if (start != last && (*start == '-' || *start == '+')) return nullptr;
  }
  const auto [end, error] = std::from_chars(start, last, value);
  if (error == std::errc()) return end;
  if (error != std::errc::result_out_of_range) return nullptr;
  value = BeyondDoubleValue(start, end);
  return end;
}

bool ParseNumber(std::string_view text, double& value) {
  const char* last = text.data() + text.size();
  return !text.empty() && ParseNumberPrefix(text.data(), last, value) == last;
}

bool ParseCount(std::string_view text, int min, int max, int& value) {
  const char* last = text.data() + text.size();
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), last, parsed);
  if (text.empty() || error != std::errc() || end != last || parsed < min || parsed > max) {
    return false;
  }
  value = parsed;
  return true;
}

void AppendNumber(std::string& out, double value, int decimals) {
  char text[64];
  std::to_chars_result result{text, std::errc::value_too_large};
  if (decimals >= 0) {
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  }
  if (result.ec != std::errc()) result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendFloat(std::string& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace hovra::cli
