// The command line's batch lines: arbitrary text, cut at its line feeds as a
// batch is, each piece read as one line; and arbitrary doubles and floats
// written as text by the tool's own number formatting and read back.
//
// Checked for every line: reading it twice gives the same result; in each
// kind of layout the quick reader of plain numbers reads it as the general
// reader alone does; a position holds two or three numbers, each finite and
// within its range, each the value its own field reads as on its own (as an
// angle, for a longitude or latitude), and the line written back from them
// (blanks or commas, with its comment) reads as the same position bit for
// bit; a bad line has a fault that describes itself, a pass-through line has
// none. For every double and float: its shortest text reads back as the
// same value, and as a line field it gives that value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/batch/angle_text.h"
#include "cli/batch/position_lines.h"
#include "cli/common/number_text.h"
#include "fuzz_support.h"
#include "input_reader.h"

namespace {

using hovra::cli::LineFault;
using hovra::cli::LineKind;
using hovra::cli::PositionLine;
using hovra::cli::SameReading;
using hovra::fuzz::Check;

// The layouts each line is read in: the default, latitude first, one
// separator for the whole input, a fixed field count, chosen columns, rows
// that may start with '#'.
const hovra::cli::LineLayout kLayouts[] = {
    {},
    {.latlon = true},
    {.separator = hovra::cli::FieldSeparator::kBlanks},
    {.separator = hovra::cli::FieldSeparator::kComma, .fieldCount = 3},
    {.separator = hovra::cli::FieldSeparator::kTab},
    {.separator = hovra::cli::FieldSeparator::kSemicolon, .latlon = true},
    {.chosen = true, .column = {1, 0, -1}},
    {.chosen = true, .column = {0, 2, 1}, .fieldCount = 4},
    {.chosen = true, .column = {1, 2, -1}, .fieldCount = 3, .hashRows = true},
    {.fieldCount = 2, .hashRows = true},
    {.separator = hovra::cli::FieldSeparator::kSemicolon, .decimalComma = true},
    {.separator = hovra::cli::FieldSeparator::kBlanks, .decimalComma = true},
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double Limit(int field) {
  return field == 0   ? hovra::cli::kLargestLongitude
         : field == 1 ? hovra::cli::kLargestLatitude
                      : hovra::cli::kLargestHeight;
}

// The position written back as a line, its numbers in their shortest form.
std::string WriteBack(const PositionLine& line, char separator) {
  std::string text;
  for (int i = 0; i < line.count; ++i) {
    if (i > 0) text += separator;
    hovra::cli::AppendNumber(text, line.numbers[i], hovra::cli::kShortest);
  }
  if (!line.comment.empty()) text.append(" ").append(line.comment);
  return text;
}

void CheckLine(std::string_view text) {
  const PositionLine line = hovra::cli::ParsePositionLine(text);
  Check(SameReading(line, hovra::cli::ParsePositionLine(text)), "a line reads the same twice");
  // The quick reader of plain numbers reads as the general reader does, in
  // each kind of layout.
  for (const hovra::cli::LineLayout& layout : kLayouts) {
    Check(SameReading(hovra::cli::ParsePositionLine(text, layout),
                      hovra::cli::ParsePositionLineInGeneral(text, layout)),
          "the quick reader reads a line as the general reader does");
  }
  const std::string described = hovra::cli::DescribeFault(line, text.size() % 2 == 0);
  if (line.kind == LineKind::kPassThrough) {
    Check(line.fault == LineFault::kNone && line.count == 0, "a pass-through line has no fault");
    return;
  }
  if (line.kind == LineKind::kBad) {
    Check(line.fault != LineFault::kNone && !described.empty(), "a bad line says why");
    Check(line.fault != LineFault::kOutOfRange || hovra::cli::Index(line.faultRole) < line.count,
          "an out-of-range fault names one of the numbers read");
    return;
  }
  Check(line.fault == LineFault::kNone && described.empty(), "a position has no fault");
  Check(line.count == 2 || line.count == 3, "a position holds two or three numbers");
  for (int i = 0; i < line.count; ++i) {
    const double v = line.numbers[i];
    Check(std::isfinite(v) && std::fabs(v) <= Limit(i), "a position's numbers lie in range");
    Check(!line.fields[i].empty() && line.fields[i].data() >= text.data() &&
              line.fields[i].data() + line.fields[i].size() <= text.data() + text.size(),
          "a field is a piece of the line");
    // A longitude or latitude may be written as an angle (hemisphere
    // letters, degrees, minutes and seconds); a height is a plain number.
    double alone = 0.0;
    hovra::cli::AngleAxis axis = hovra::cli::AngleAxis::kNone;
    // A height's minus sign may be U+2212.
    const std::string_view minus = "\xE2\x88\x92";
    const bool read =
        i < 2 ? hovra::cli::ParseAngle(line.fields[i], alone, axis) ==
                    hovra::cli::AngleReading::kAngle
        : line.fields[i].starts_with(minus)
            ? hovra::cli::ParseNumber("-" + std::string(line.fields[i].substr(minus.size())), alone)
            : hovra::cli::ParseNumber(line.fields[i], alone);
    Check(read && SameBits(alone, v), "a field reads as its number on its own");
  }
  Check(line.comment.empty() || line.comment[0] == '#', "a comment starts with '#'");
  for (const char separator : {' ', ','}) {
    const std::string again = WriteBack(line, separator);
    const PositionLine back = hovra::cli::ParsePositionLine(again);
    Check(back.kind == LineKind::kPosition && back.count == line.count &&
              back.comment == line.comment,
          "a position written back reads as a position");
    for (int i = 0; i < line.count; ++i) {
      Check(SameBits(back.numbers[i], line.numbers[i]), "a number written back reads the same");
    }
  }
}

void CheckNumber(double value) {
  std::string text;
  hovra::cli::AppendNumber(text, value, hovra::cli::kShortest);
  double back = 0.0;
  const bool read = hovra::cli::ParseNumber(text, back);
  if (std::isnan(value)) {
    Check(read && std::isnan(back), "NaN's text reads as NaN");
  } else {
    Check(read && SameBits(back, value), "a double's shortest text reads back as the same double");
  }
  const float f = static_cast<float>(std::isfinite(value) ? std::fmod(value, 3.4e38) : 1.0);
  std::string floatText;
  hovra::cli::AppendFloat(floatText, f);
  Check(hovra::cli::ParseNumber(floatText, back) && static_cast<float>(back) == f,
        "a float's shortest text reads back as the same float");
  // As the longitude of a line, with a fixed latitude.
  const PositionLine line = hovra::cli::ParsePositionLine(text + " 45");
  if (std::fabs(value) <= hovra::cli::kLargestLongitude) {
    Check(line.kind == LineKind::kPosition && SameBits(line.numbers[0], value),
          "a longitude in range written as text is read as itself");
  } else {
    Check(line.kind == LineKind::kBad, "a longitude out of range makes the line bad");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = input.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? input.size() : end;
    CheckLine(input.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  hovra::fuzz::InputReader in(data, size);
  for (int i = 0; i < 4 && !in.Empty(); ++i) CheckNumber(in.F64());
  return 0;
}
