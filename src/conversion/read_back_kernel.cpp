// ReadBackHeights: the zoned cell of each height against its base and the
// height a lookup reads from it, with the largest miss, compiled once for
// each instruction set that Highway targets (foreach_target.h includes this
// file again for each), with the dispatch at the end; one height at a time
// without Highway.
//
// The lanes take ConvertCell's and DecodeZonedNode's steps on doubles: the
// same subtraction, multiplications and addition in the same order (the
// build turns contraction off), the truncation of a clamped value (exact
// below 2^52), and one conversion to float, which rounds as static_cast
// does within float's range. A group of lanes whose heights or bases are not
// all finite, or whose read height would leave float's range, is left to the
// one-height path, where ConvertCell's NaN rules and DecodeZonedNode's
// finiteness test decide.
// Once, not per target.
#ifndef HOVRA_CONVERSION_READ_BACK_KERNEL_ONCE
#define HOVRA_CONVERSION_READ_BACK_KERNEL_ONCE

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "hovra/compress/compression.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/format/grid_format.h"

namespace hovra::conversion {
namespace {

// The read height of one node and its miss (infinite for a NaN), as
// ReadBackHeight gives them.
inline double ReadBackOne(float height, float base, float& read) {
  read = DecodeZonedNode(base, ConvertCell(height, base));
  const double miss = std::fabs(double{read} - double{height});
  return std::isnan(miss) ? INFINITY : miss;
}

inline double ReadBackRun(const float* heights, const float* bases, std::size_t count,
                          float* read) {
  double worst = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double miss = ReadBackOne(heights[i], bases[i], read[i]);
    worst = miss > worst ? miss : worst;
  }
  return worst;
}

}  // namespace
}  // namespace hovra::conversion

#endif  // HOVRA_CONVERSION_READ_BACK_KERNEL_ONCE

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "read_back_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra::conversion {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

double ReadBackKernel(const float* heights, const float* bases, std::size_t count, float* read) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const std::size_t lanes = hn::Lanes(d);
  const auto units = hn::Set(d, 10000.0);
  const auto lowest = hn::Set(d, -32768.0);
  const auto highest = hn::Set(d, 32766.0);
  const auto tiny = hn::Set(d, 1e-10);
  const auto unit = hn::Set(d, static_cast<double>(kCellUnit));
  const auto zero = hn::Zero(d);
  const auto floatMax = hn::Set(d, static_cast<double>(FLT_MAX));
  auto worst = zero;
  double worstLeft = 0.0;
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    const auto h32 = hn::LoadU(df, heights + i);
    const auto b32 = hn::LoadU(df, bases + i);
    if (!hn::AllTrue(df, hn::And(hn::IsFinite(h32), hn::IsFinite(b32)))) {
      const double miss = ReadBackRun(heights + i, bases + i, lanes, read + i);
      worstLeft = miss > worstLeft ? miss : worstLeft;
      continue;
    }
    const auto h = hn::PromoteTo(d, h32);
    const auto b = hn::PromoteTo(d, b32);
    // ConvertCell: 0 below 1e-10 m, else the offset in units truncated
    // within -32768 ... 32766 (+ 0.0 makes a truncated -0 the integer 0).
    const auto clamped = hn::Min(hn::Max(hn::Mul(hn::Sub(h, b), units), lowest), highest);
    const auto cell =
        hn::IfThenZeroElse(hn::Lt(hn::Abs(h), tiny), hn::Add(hn::Trunc(clamped), zero));
    // DecodeZonedNode: its cell is never kNoValueCode here.
    const auto sum = hn::Add(hn::Mul(cell, unit), b);
    if (!hn::AllTrue(d, hn::Lt(hn::Abs(sum), floatMax))) {
      const double miss = ReadBackRun(heights + i, bases + i, lanes, read + i);
      worstLeft = miss > worstLeft ? miss : worstLeft;
      continue;
    }
    const auto got = hn::DemoteTo(df, sum);
    hn::StoreU(got, df, read + i);
    worst = hn::Max(worst, hn::Abs(hn::Sub(hn::PromoteTo(d, got), h)));
  }
  const double tail = ReadBackRun(heights + i, bases + i, count - i, read + i);
  const double vector = hn::GetLane(hn::MaxOfLanes(d, worst));
  double result = vector > worstLeft ? vector : worstLeft;
  return tail > result ? tail : result;
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra::conversion
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra::conversion {

HWY_EXPORT(ReadBackKernel);

double ReadBackHeights(const float* heights, const float* bases, std::size_t count, float* read) {
  return HWY_DYNAMIC_DISPATCH(ReadBackKernel)(heights, bases, count, read);
}

}  // namespace hovra::conversion

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one height at a time

namespace hovra::conversion {

double ReadBackHeights(const float* heights, const float* bases, std::size_t count, float* read) {
  return ReadBackRun(heights, bases, count, read);
}

}  // namespace hovra::conversion

#endif  // HOVRA_HAVE_HIGHWAY
