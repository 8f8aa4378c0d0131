// Reading ISG grids, the text format of the International Service for the
// Geoid (versions 1.0, 1.01 and 2.0): comment lines of any length, a header
// of "key : value" and "key = value" lines between begin_of_head and
// end_of_head, then one text line per grid row, north to south, each row's
// values west to east.
//
// The limits (lat min ... lon max) are either the outer nodes (nrows =
// span / delta + 1) or the outer cells' edges, the nodes at the cells'
// centres (nrows = span / delta); the counts decide which, on each axis
// alike. Spacings are taken from the limits and counts, which the header
// prints more precisely than the deltas; the deltas must agree with them to
// the precision they are printed with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common/source_geometry.h"

namespace hovra::cli {

struct IsgGrid {
  SourceGeometry geometry;     // rows from the south
  bool nodesAtLimits = true;   // false when the limits are the cells' edges
  std::vector<float> heights;  // rows x columns, row 0 the southern; NaN where none
};

// Whether `head`, the beginning of a file, has a line that begins with
// "begin_of_head".
bool LooksLikeIsg(std::string_view head);

// Reads a whole ISG file's text. Refused, naming the key: a missing limit,
// delta, count or "ISG format"; a version other than 1.0, 1.01, 2.0; "data
// format" other than grid; "data ordering" other than N-to-S, W-to-E; "data
// type" other than geoid or quasi-geoid; "units" or "data units" other than
// meters; "coord type" other than geodetic (and any projected limit such as
// "north min"); "coord units" other than deg or dms; a key given twice; counts
// that contradict the limits and deltas. Refused, naming the row: a value
// that is not a number, a row with more or fewer values than ncols, more or
// fewer rows than nrows. The geometry is checked as CheckSourceGeometry
// checks it. Other keys are read and ignored. A value equal to
// "nodata" has no height. False with a message.
bool ParseIsg(std::string_view text, IsgGrid& grid, std::string& error);

}  // namespace hovra::cli
