// FirstNonFinite and FoldBlockExtremes: scans of a row of heights, compiled
// once for each instruction set that Highway targets (foreach_target.h
// includes this file again for each), with the dispatch at the end; one
// height at a time without Highway.
//
// The finiteness test looks at the bits alone and raises no exception on a
// NaN. The extremes take Max and Min of finite heights, which give the
// largest and smallest of them whatever the order, as the one-height
// comparisons do.

// Once, not per target.
#ifndef HOVRA_CONVERSION_SCAN_KERNEL_ONCE
#define HOVRA_CONVERSION_SCAN_KERNEL_ONCE

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::conversion {
namespace {

inline std::size_t FirstNonFiniteRun(const float* cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(cells[i])) return i;
  }
  return count;
}

inline void FoldRunExtremes(const float* cells, std::int64_t first, std::int64_t last, float& high,
                            float& low) {
  float hi = high;
  float lo = low;
  for (std::int64_t col = first; col <= last; ++col) {
    const float v = cells[col];
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
  }
  high = hi;
  low = lo;
}

}  // namespace
}  // namespace hovra::conversion

#endif  // HOVRA_CONVERSION_SCAN_KERNEL_ONCE

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "scan_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra::conversion {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

std::size_t FirstNonFiniteKernel(const float* cells, std::size_t count) {
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    if (!hn::AllTrue(d, hn::IsFinite(hn::LoadU(d, cells + i)))) break;
  }
  return i + FirstNonFiniteRun(cells + i, count - i);
}

void FoldBlockExtremesKernel(const float* cells, const std::int64_t* first,
                             const std::int64_t* last, std::size_t blocks, float* high,
                             float* low) {
  const hn::ScalableTag<float> d;
  const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::int64_t size = last[b] - first[b] + 1;
    if (size < lanes) {
      FoldRunExtremes(cells, first[b], last[b], high[b], low[b]);
      continue;
    }
    // Whole vectors, the last one ending at the block's last column: the
    // heights it takes again change no extreme.
    auto hi = hn::Set(d, high[b]);
    auto lo = hn::Set(d, low[b]);
    for (std::int64_t col = first[b];; col += lanes) {
      const std::int64_t at = col + lanes - 1 <= last[b] ? col : last[b] - lanes + 1;
      const auto v = hn::LoadU(d, cells + at);
      hi = hn::Max(hi, v);
      lo = hn::Min(lo, v);
      if (at + lanes - 1 == last[b]) break;
    }
    high[b] = hn::GetLane(hn::MaxOfLanes(d, hi));
    low[b] = hn::GetLane(hn::MinOfLanes(d, lo));
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra::conversion
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra::conversion {

HWY_EXPORT(FirstNonFiniteKernel);
HWY_EXPORT(FoldBlockExtremesKernel);

std::size_t FirstNonFinite(const float* cells, std::size_t count) {
  return HWY_DYNAMIC_DISPATCH(FirstNonFiniteKernel)(cells, count);
}

void FoldBlockExtremes(const float* cells, const AxisDivision& blocks, float* high, float* low) {
  HWY_DYNAMIC_DISPATCH(FoldBlockExtremesKernel)
  (cells, blocks.first.data(), blocks.last.data(), blocks.first.size(), high, low);
}

}  // namespace hovra::conversion

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one height at a time

namespace hovra::conversion {

std::size_t FirstNonFinite(const float* cells, std::size_t count) {
  return FirstNonFiniteRun(cells, count);
}

void FoldBlockExtremes(const float* cells, const AxisDivision& blocks, float* high, float* low) {
  for (std::size_t b = 0; b < blocks.first.size(); ++b) {
    FoldRunExtremes(cells, blocks.first[b], blocks.last[b], high[b], low[b]);
  }
}

}  // namespace hovra::conversion

#endif  // HOVRA_HAVE_HIGHWAY
