// A run of batch lines through the stages of a line in order: each line
// parsed (cli/batch/position_lines.h), the positions of a group of lines
// looked up through the engine in one call, and each line written
// (cli/batch/batch_output.h): one output line per input line, in order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch/point_layout.h"
#include "cli/common/output_format.h"
#include "hovra_engine.h"

namespace hovra::cli {

struct BatchOptions {
  Format format = Format::kTsv;
  int decimals = 4;          // digits after the point, or kShortest
  bool reverse = false;      // a third number is H and becomes h = H + N (else h becomes H = h - N)
  bool noBuiltIn = false;    // a position only the built-in model answers is a bad line
  bool escapeText = false;   // text from the input and the grid names is shown with its
                             // control characters escaped (the output is a terminal)
  PointRequest points;       // what the command line asks of the input's layout
  LineLayout layout;         // how the lines hold their positions
  bool formatGiven = false;  // --format: the output's separator whatever the input's
  char separator = '\t';     // the output's field separator: the format's, or for a
                             // table (a header or --columns) the input's
  bool crlf = false;         // output lines end in a carriage return and a line feed
  bool commentsApart = false;  // a line's comment follows its fields as a comment
  std::string addedNames[3] = {"N", "", "grid"};  // the added fields' names: N, the converted
                                                  // height's (empty: H, or h with `reverse`),
                                                  // and grid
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

// Converts `text`, whole lines each ending in a line feed except perhaps the
// last, in `options.layout`: appends each line's output line and problem
// (WriteLine) to `result`, and counts it. `nameFields` are the slots' names
// (GridNameFields).
void ConvertLines(const GeoidEngine& engine, const BatchOptions& options,
                  const std::vector<std::string>& nameFields, std::string_view text,
                  LinesResult& result);

}  // namespace hovra::cli
