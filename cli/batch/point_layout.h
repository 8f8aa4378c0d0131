// The layout of a point file, found from its first lines and the options:
// the field separator (one kind a file), the header line, and which fields
// hold the position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch/position_lines.h"

namespace hovra::cli {

// What the command line asks of the input's layout.
struct PointRequest {
  FieldSeparator separator = FieldSeparator::kPerLine;  // kPerLine: found from the input
  std::vector<std::string> columns;  // --columns: LON, LAT and perhaps H, by number from 1 or
                                     // by header name; empty for the fields in order
  bool latlon = false;               // latitude first
  bool noHeader = false;             // the first line is data, whatever it holds
  bool header = false;               // an output header row even when the input has none
};

// The first lines that may be a header or data (neither blank nor a
// comment) that FindLayout looks at.
inline constexpr int kSampledLines = 16;

struct PointLayout {
  LineLayout lines;
  bool hasHeader = false;
  std::size_t headerStart = 0;  // the header line's bytes in the text given, its line
  std::size_t headerEnd = 0;    // feed included
  std::string_view header;      // the header line, without its line feed
  int fields = 0;               // the fields of the header, or of the first line of data
};

// "blanks", "tab", "comma" or "semicolon" into `separator`.
bool ParseSeparator(std::string_view text, FieldSeparator& separator);

// The layout of the input whose first whole lines are `text`. The separator
// is the one asked for, or the one of tab, semicolon and comma that every
// sampled line holds outside quotes, else blanks or commas line by line.
// The first line is a header unless `noHeader`, when no position field of
// it reads as an angle, or when --columns names any of its fields; with a
// header, a line whose first field starts with '#' is a row when it reads
// as one (LineLayout::hashRows). With a header, --columns or `header`,
// every position line must have the fields of the header or of the first
// line. False, with `error`, when a column
// names no field of the header, two name the same field, or a header is
// needed and there is none.
bool FindLayout(std::string_view text, const PointRequest& request, PointLayout& layout,
                std::string& error);

}  // namespace hovra::cli
