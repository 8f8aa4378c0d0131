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
  bool reverse = false;              // the height is orthometric: a header's H names it
  bool decimalComma = false;         // --decimal-comma: numbers have a comma for their point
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
  bool crlf = false;            // the first line ends in a carriage return and a line feed
};

// "blanks", "tab", "comma" or "semicolon" into `separator`.
bool ParseSeparator(std::string_view text, FieldSeparator& separator);

// Whether the fields of a first line read as names: two or more, none
// reads as an angle or starts with anything but a letter or '_', and one at
// least is not empty.
bool HeaderNames(const std::vector<std::string>& fields);

// The fields (from 0) of the longitude, latitude and height (-1 for none)
// that a header's names give: lon, long, longitude, lng; lat, latitude;
// h, height, ellipsoidal height, ellh, h_ell, hae, or with `reverse` the
// orthometric H, orthometric height, elevation, elev; and x and y when the
// header's other names are geographic. Case, blanks and underscores do not
// matter (but h and H tell the two heights apart). False, with `error`,
// when no field or two fields name a longitude or a latitude, two fields
// name one height, or with `reverse` only an ellipsoidal height is named.
bool RolesFromNames(const std::vector<std::string>& names, bool reverse, int column[3],
                    std::string& error);

// The layout of the input whose first whole lines are `text`. The separator
// is the one asked for, or the one of tab, semicolon and comma that every
// sampled line holds outside quotes, else blanks or commas line by line.
// The first line is a header unless `noHeader`, when its fields read as
// names (HeaderNames), or when --columns names any of its fields; with a
// header, a line whose first field starts with '#' is a row when it reads
// as one (LineLayout::hashRows). Without --columns a header's names choose
// the position's fields (RolesFromNames). With a header, --columns or
// `header`, every position line must have the fields of the header or of
// the first line. Decimal commas are read when asked (a comma then
// separates no fields: without a tab or a semicolon, blanks do), or when the
// separator is a semicolon and a sampled line's field holds a number with a
// comma for its point, and none a number with a point. False, with
// `error`, when a column names no field of the header, two name the same
// field, a header is needed and there is none, or a header names no
// longitude and latitude.
bool FindLayout(std::string_view text, const PointRequest& request, PointLayout& layout,
                std::string& error);

}  // namespace hovra::cli
