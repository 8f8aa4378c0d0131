/*
 * Splits one line of a batch into its numbers and comment and judges it. ParsePositionLine settles
 * overlong, blank and comment-only lines itself and hands the rest to ReadNumbers, which walks the
 * text once with ParseNumberPrefix and then checks separators, count and ranges in that order. The
 * fields and the comment are views into the caller's text, so that text must outlive the
 * PositionLine, also for DescribeFault, which quotes a field from it.
 */
#include "cli/position_lines.h"

#include "cli/number_text.h"

namespace hovra::cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* SkipBlanks(const char* p, const char* end) {
  while (p != end && IsBlank(*p)) ++p;
  return p;
}

// Written so that NaN, which from_chars accepts as "nan", fails the comparisons and counts as
// outside.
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

// Reads the numbers of a line from its first one at `p`, and its comment,
// into `line`; returns what is wrong with them, kNone for a position.
LineFault ReadNumbers(const char* p, const char* const end, PositionLine& line) {
  int numbers = 0;  // all of them, beyond the three kept
  bool commas = false;
  bool blanks = false;
  while (true) {
    double value = 0.0;
    const char* numberEnd = ParseNumberPrefix(p, end, value);
    if (numberEnd == nullptr) return LineFault::kNotANumber;
    if (numbers < 3) {
      line.numbers[numbers] = value;
      line.fields[numbers] = std::string_view(p, static_cast<std::size_t>(numberEnd - p));
    }
    ++numbers;
    p = SkipBlanks(numberEnd, end);
    if (p == end) break;
    if (*p == '#') {
      // The loop below needs no check against `p`: it stops at the '#' at the latest, which is no
      // blank.
      const char* last = end;
      while (IsBlank(last[-1])) --last;
      line.comment = std::string_view(p, static_cast<std::size_t>(last - p));
      break;
    }
    // Blanks around a comma belong to it: in "10 , 45" they are skipped on both sides and only
    // `commas` is set. After "10," the next round finds no number and returns kNotANumber.
    if (*p == ',') {
      commas = true;
      p = SkipBlanks(p + 1, end);
    } else if (p == numberEnd) {
      return LineFault::kNotANumber;  // text straight after a number
    } else {
      blanks = true;
    }
  }
  // "10,5 45": one of the commas may be meant as a decimal point.
  if (commas && blanks) return LineFault::kMixedSeparators;
  if (numbers > 3) return LineFault::kTooManyNumbers;
  if (numbers < 2) return LineFault::kTooFewNumbers;
  line.count = numbers;
  // `count` is set first because FieldOutOfRange looks at the height only when it is 3.
  line.faultField = FieldOutOfRange(line);
  return line.faultField >= 0 ? LineFault::kOutOfRange : LineFault::kNone;
}

}  // namespace

PositionLine ParsePositionLine(std::string_view text) {
  PositionLine line;
  if (text.size() > kLongestLine) {
    line.fault = LineFault::kTooLong;
    return line;
  }
  const char* const end = text.data() + text.size();
  const char* p = SkipBlanks(text.data(), end);
  if (p == end || *p == '#') {
    line.kind = LineKind::kPassThrough;
    return line;
  }
  // `kind` is kBad from the start, so only a line without a fault needs it changed.
  line.fault = ReadNumbers(p, end, line);
  if (line.fault == LineFault::kNone) line.kind = LineKind::kPosition;
  return line;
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
    // ReadNumbers sets `faultField` to 0, 1 or 2 along with this fault, so it can index both
    // arrays.
    case LineFault::kOutOfRange: {
      static constexpr const char* kRanges[] = {"(-360 ... 360)", "(-90 ... 90)",
                                                "(-1e8 ... 1e8 m)"};
      const int field = line.faultField;
      return std::string(FieldName(field, orthometric)) + " " + Shortened(line.fields[field]) +
             " is out of range " + kRanges[field];
    }
  }
  return "";
}

}  // namespace hovra::cli
