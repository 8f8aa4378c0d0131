// The division of a grid into n x n zone blocks for the range check: block
// sizes W = C / n and H = R / n as float, edges at trunc(b * W) and
// trunc(b * H), the last block of each axis reaching the last node. Pure
// arithmetic, shared by the compressor and the hosts that screen zone counts
// on heights of their own.
#pragma once

#include <cmath>
#include <cstdint>

#include "hovra/format/grid_geometry.h"

namespace hovra {

// A block range of 6.553 m or more fails the check, so that every node of a
// passing block lies within an int16 of 0.0001 m units of its mid-range.
inline constexpr double kMaxBlockRange = 6.553;

// The running extremes of a block's scan, in the range check's order: a
// height at or above the maximum becomes the maximum, one at or below the
// minimum the minimum (so a NaN counts only as the first height, and of
// equal heights, +0 and -0, the last one stays).
struct BlockExtremes {
  float max = 0.0f;
  float min = 0.0f;
  bool any = false;

  void Add(float v) {
    if (!any) {
      max = min = v;
      any = true;
    }
    if (v >= max) max = v;
    if (v <= min) min = v;
  }
  // The span reaches the range limit: the block fails the check.
  bool RangeTooWide() const {
    return std::fabs(static_cast<double>(max) - static_cast<double>(min)) >= kMaxBlockRange;
  }
  // The block's base: (min + max) * 0.5, rounded to float.
  float MidRange() const {
    return static_cast<float>((static_cast<double>(min) + static_cast<double>(max)) * 0.5);
  }
};

// The block size along an axis of `count` nodes: count / n, rounded to float.
float BlockSize(std::int32_t count, std::int32_t n);

// Whether n >= 1 and zone lies in 0 ... n * n - 1.
bool IsZoneOf(std::int32_t n, std::int32_t zone);

// The block of zone `zone` (column block zone mod n, row block zone div n)
// of a grid of `columns` x `rows` nodes under block sizes `width` and
// `height`, for n >= 1.
ZoneBlock BlockOfZone(std::int32_t columns, std::int32_t rows, float width, float height,
                      std::int32_t n, std::int32_t zone);

}  // namespace hovra
