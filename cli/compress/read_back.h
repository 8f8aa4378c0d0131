// Checking a written zoned grid against its float source: every node is read
// back through the library's node reader and compared with the source's
// height.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/staging/progress_bar.h"
#include "hovra32.h"

namespace hovra::cli {

// A node reads back well when it is within 0.0001 m of its source height,
// plus the rounding of the read height to float32 (half a unit in its last
// place) and 1e-7 m: a cell holds the offset from its zone's base truncated
// to 0.0001 m, the reader multiplies it by the float nearest 0.0001 (which
// is 2.53e-12 short, 8.3e-8 m over 32767 units) and rounds base plus offset
// to float32. Every node of a block that passes the range check and is
// encoded against its own block's base is within this.
double ReadBackTolerance(float readHeight);

struct ReadBackResult {
  double largestError = 0.0;   // metres, over all nodes
  std::int32_t worstCol = -1;  // the node of the largest error
  std::int32_t worstRow = -1;
  float worstSource = 0.0f;    // the source's height there
  std::int32_t zoneCount = 0;  // as the zoned file holds it
  std::int64_t failures = 0;   // nodes beyond their tolerance
};

// Counts node (col, row), read back as `got` where the source holds `want`,
// into `result`: a failure when beyond its tolerance (a NaN difference is
// infinitely far), and the worst node when its miss is the largest so far.
// True when the node is beyond its tolerance.
// Inline, with the tolerance's nextafter taken only for the rare node that
// misses by more than the tolerance's least value: every node of a grid
// passes through here, twice.
inline bool CountReadBackNode(ReadBackResult& result, float got, float want, std::int32_t col,
                              std::int32_t row) {
  const double difference = std::fabs(double{got} - double{want});
  const double miss = std::isnan(difference) ? INFINITY : difference;
  // The tolerance is at least 0.0001 + 1e-7 (NaN for a NaN height, which
  // no miss exceeds).
  const bool beyond = miss > 0.0001 + 1e-7 && miss > ReadBackTolerance(got);
  if (beyond) ++result.failures;
  if (miss > result.largestError || result.worstCol < 0) {
    result.largestError = miss;
    result.worstCol = col;
    result.worstRow = row;
    result.worstSource = want;
  }
  return beyond;
}

// CountReadBackNode for the `count` nodes of row `row`, read back as got[col]
// where the source holds want[col], with the same result, skipping the
// nodes that cannot change it: those whose miss is at or below `limit`,
// which carries from row to row (-1 before the first node). With
// `stopAtFirstMiss` it stops at the first node beyond its tolerance and
// returns its column; else, and when no node is beyond, -1.
std::int32_t CountReadBackRow(ReadBackResult& result, const float* got, const float* want,
                              std::int32_t count, std::int32_t row, bool stopAtFirstMiss,
                              double& limit);

// Reads every node of the zoned grid at `zonedPath`, row by row as a lookup
// reads it, and compares it with the float source at `sourcePath`, whose
// header is `header`: with its cells from `heldCells` ((C + 1) x R, row by
// row) when they are held, else read from the file. False with a message
// when a file cannot be read or the zoned file does not have the source's
// header and a length that matches its zone count.
bool ReadBack(const std::string& zonedPath, const std::string& sourcePath,
              const ::GridHeader& header, const std::vector<float>& heldCells,
              ProgressBar& progress, ReadBackResult& result, std::string& error);

}  // namespace hovra::cli
