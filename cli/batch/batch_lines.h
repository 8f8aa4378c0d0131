// The conversion of a run of batch lines into output lines: each position
// looked up through the engine, one output line per input line, in order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch/point_layout.h"
#include "cli/batch/position_lines.h"
#include "cli/common/output_format.h"
#include "hovra_engine.h"

namespace hovra::cli {

struct BatchOptions {
  Format format = Format::kTsv;
  int decimals = 4;         // digits after the point, or kShortest
  bool reverse = false;     // a third number is H and becomes h = H + N (else h becomes H = h - N)
  bool noBuiltIn = false;   // a position only the built-in model answers is a bad line
  bool escapeText = false;  // text from the input and the grid names is shown with its
                            // control characters escaped (the output is a terminal)
  PointRequest points;      // what the command line asks of the input's layout
  LineLayout layout;        // how the lines hold their positions
};

// A line that could not be answered: its number within the run (from 0),
// what is wrong with it, and the line as quoted in a message (cut short).
struct LineProblem {
  std::size_t line = 0;
  std::string problem;
  std::string quoted;
};

struct LinesResult {
  std::string output;
  std::vector<LineProblem> problems;
  std::size_t lines = 0;
  std::array<bool, HOVRA_TABLE_SLOTS> used{};  // slots that answered
  std::size_t builtInAnswers = 0;              // positions the built-in model answered
};

// The name of each slot's record as an output field, escaped when
// `escapeText`.
std::vector<std::string> GridNameFields(const GeoidEngine& engine, Format format, bool escapeText);

// Converts `text`, whole lines each ending in a line feed except perhaps the
// last, in `options.layout`, appending to `result`. A position line gives
// its fields as written (with chosen columns, every field of the line), the
// geoid height N, the converted height when it has a height, and the
// answering grid's name, then its comment, if any, as one more field;
// blank and comment lines pass through; a bad line gives "#! " and the
// line, and a problem. A line longer than kLongestLine is bad, and gives
// "#! " and its first bytes.
void ConvertLines(const GeoidEngine& engine, const BatchOptions& options,
                  const std::vector<std::string>& nameFields, std::string_view text,
                  LinesResult& result);

// Appends the output header row: the fields of `header` (a line of the
// input in `options.layout`), or when it is empty the names of the fields of
// a line of `fields` fields (lon, lat, h and for other fields their number
// from 1), then N, H (h with `reverse`) when there is a height, and grid.
void AddHeaderLine(const BatchOptions& options, std::string_view header, int fields,
                   LinesResult& result);

// Adds the output line and the problem of one line longer than
// kLongestLine, of which `start` holds the first bytes, as ConvertLines adds
// them (the problem as line result.lines); the caller counts the line.
void AddOverlongLine(const BatchOptions& options, std::string_view start, LinesResult& result);

}  // namespace hovra::cli
