// Numbers on the command line of the conversion commands: the whole argument
// must be the number.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace hovra::cli {

// A finite decimal number, e.g. "-170", "12.5", "1e-3".
inline bool ParseNumber(const char* text, double& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text, &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// A whole number from 1 to `most`.
inline bool ParseCount(const char* text, std::int32_t most, std::int32_t& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || parsed < 1 || parsed > most) return false;
  value = static_cast<std::int32_t>(parsed);
  return true;
}

}  // namespace hovra::cli
