/*
 * Reads and writes numbers through std::from_chars and std::to_chars, so the locale plays no part
 * and the decimal point is a dot. The parsers signal failure by their return value; the Append
 * functions format into a stack buffer first.
 */
#include "cli/number_text.h"

#include <charconv>
#include <system_error>

namespace hovra::cli {

const char* ParseNumberPrefix(const char* first, const char* last, double& value) {
  // from_chars takes '-' but not '+'; a '+' must not hide a second sign.
  const char* start = first;
  if (start != last && *start == '+') {
    ++start;
    if (start != last && (*start == '-' || *start == '+')) return nullptr;
  }
  const auto [end, error] = std::from_chars(start, last, value);
  if (error != std::errc()) return nullptr;
  return end;
}

bool ParseNumber(std::string_view text, double& value) {
  const char* last = text.data() + text.size();
  // The empty check matters: a default string_view has a null data(), so `last` would equal the
  // null that reports failure.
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
  // Starting as a failure sends negative `decimals` to the shortest form below, as does a fixed
  // text beyond 64 characters, such as that of 1e300.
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
