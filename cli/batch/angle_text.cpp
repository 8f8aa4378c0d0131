#include "cli/batch/angle_text.h"

#include <charconv>
#include <string>
#include <system_error>

#include "cli/common/number_text.h"
#include "hovra/platform/names.h"

namespace hovra::cli {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal number, digits with an optional point and fraction, at
// the start of `text`: its value and whether it had a fraction. Consumes it;
// false when no digit starts `text`.
bool ReadDecimal(std::string_view& text, double& value, bool& fraction) {
  std::size_t n = 0;
  bool digits = false;
  while (n < text.size() && IsDigit(text[n])) ++n, digits = true;
  fraction = n < text.size() && text[n] == '.';
  if (fraction) {
    ++n;
    while (n < text.size() && IsDigit(text[n])) ++n, digits = true;
  }
  if (!digits) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + n, value);
  // Digits alone read as a finite double or beyond it; beyond is out of any
  // angle's range and minutes' too.
  if (error == std::errc::result_out_of_range)
    value = 1e308;
  else if (error != std::errc() || end != text.data() + n)
    return false;
  text.remove_prefix(n);
  return true;
}

// Drops one of `marks` from the front of `text`; whether one was there.
bool SkipMark(std::string_view& text, std::initializer_list<std::string_view> marks) {
  for (const std::string_view mark : marks) {
    if (text.starts_with(mark)) {
      text.remove_prefix(mark.size());
      return true;
    }
  }
  return false;
}

// A hemisphere letter's axis, and whether it counts negative.
bool ReadLetter(char c, AngleAxis& axis, bool& negative) {
  switch (os::AsciiUpper(c)) {
    case 'N':
      axis = AngleAxis::kLatitude, negative = false;
      return true;
    case 'S':
      axis = AngleAxis::kLatitude, negative = true;
      return true;
    case 'E':
      axis = AngleAxis::kLongitude, negative = false;
      return true;
    case 'W':
      axis = AngleAxis::kLongitude, negative = true;
      return true;
    default:
      return false;
  }
}

// Drops the blanks at the front of `text`.
void SkipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Drops the blanks at the end of `text`.
void TrimBlanks(std::string_view& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
}

}  // namespace

AngleReading ParseAngle(std::string_view text, double& value, AngleAxis& axis) {
  axis = AngleAxis::kNone;
  if (ParseNumber(text, value)) return AngleReading::kAngle;
  if (text.empty()) return AngleReading::kNotAnAngle;
  // The minus sign U+2212 reads as '-'.
  constexpr std::string_view kMinusSign = "\xE2\x88\x92";
  if (text.starts_with(kMinusSign)) {
    return ParseAngle("-" + std::string(text.substr(kMinusSign.size())), value, axis);
  }
  bool negative = false;
  // A hemisphere letter may stand apart from the number, a blank between.
  if (ReadLetter(text.front(), axis, negative)) {
    text.remove_prefix(1);
    SkipBlanks(text);
  } else if (ReadLetter(text.back(), axis, negative)) {
    text.remove_suffix(1);
    TrimBlanks(text);
  } else if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double degrees = 0.0, minutes = 0.0, seconds = 0.0;
  bool fraction = false;
  if (!ReadDecimal(text, degrees, fraction)) return AngleReading::kNotAnAngle;
  if (!text.empty()) {
    // 'd', '°' and 'º' in UTF-8, '°' as the single byte of latin-1 and
    // cp1252, or ':'.
    if (!SkipMark(text, {"d", "D", "\xC2\xB0", "\xC2\xBA", "\xB0", ":"})) {
      return AngleReading::kNotAnAngle;
    }
    // Blanks may part the degrees, minutes and seconds once each has its mark.
    SkipBlanks(text);
    // Degrees with a fraction end the angle.
    if (fraction && !text.empty()) return AngleReading::kNotAnAngle;
    if (!text.empty()) {
      if (!ReadDecimal(text, minutes, fraction)) return AngleReading::kNotAnAngle;
      const bool marked = SkipMark(text, {"'", "\xE2\x80\xB2", ":"});
      if (marked) SkipBlanks(text);
      if (!text.empty()) {
        if (fraction || !ReadDecimal(text, seconds, fraction)) return AngleReading::kNotAnAngle;
        // Seconds end in '"', '″' or two apostrophes.
        SkipMark(text, {"\"", "\xE2\x80\xB3", "''"});
        if (!text.empty()) return AngleReading::kNotAnAngle;
      }
    }
  }
  if (minutes >= 60.0 || seconds >= 60.0) return AngleReading::kSixtyOrMore;
  const double magnitude = degrees + minutes / 60.0 + seconds / 3600.0;
  value = negative ? -magnitude : magnitude;
  return AngleReading::kAngle;
}

}  // namespace hovra::cli
