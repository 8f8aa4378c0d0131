// ConvertCells and PlainExtremes, compiled once for each instruction set
// that Highway targets (foreach_target.h includes this file again for
// each), with the dispatch at the end; one height at a time without
// Highway.
//
// The lanes take ConvertCell's steps on doubles: the same subtraction and
// multiplication, and the truncation of a value clamped to -32768 ... 32766,
// which is ConvertCell's result for every finite height (it holds a value
// at or below -32769 at -32768, one at or above 32767 at 32766, and
// truncates the rest toward zero). A group of lanes whose heights or bases
// are not all finite is left to ConvertCell itself, so that a NaN never
// meets an arithmetic step. The extremes test for zeros and NaNs by
// equality, which raises no exception on a NaN, before any Max or Min.
// Runs end with a vector that ends at their last height, overlapping the
// one before it; what it takes again changes neither test nor extreme.

// Once, not per target.
#ifndef HOVRA_COMPRESS_CELL_KERNEL_ONCE
#define HOVRA_COMPRESS_CELL_KERNEL_ONCE

#include "cell_kernel.h"

#include <cstddef>
#include <cstdint>

#include "hovra/compress/compression.h"

namespace hovra {
namespace {

inline std::int64_t ConvertCellsRun(const float* heights, const float* bases, std::size_t count,
                                    std::int16_t* cells) {
  std::int64_t held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool one;
    cells[i] = ConvertCell(heights[i], bases[i], one);
    held += one ? 1 : 0;
  }
  return held;
}

inline bool AnyZeroOrNaN(const float* heights, std::size_t count) {
  bool special = false;
  for (std::size_t i = 0; i < count; ++i) {
    special |= (heights[i] == 0.0f) | (heights[i] != heights[i]);
  }
  return special;
}

inline bool PlainExtremesRun(const float* heights, std::size_t count, float& high, float& low) {
  if (AnyZeroOrNaN(heights, count)) return false;
  float hi = heights[0];
  float lo = heights[0];
  for (std::size_t i = 0; i < count; ++i) {
    hi = heights[i] > hi ? heights[i] : hi;
    lo = heights[i] < lo ? heights[i] : lo;
  }
  high = hi;
  low = lo;
  return true;
}

}  // namespace
}  // namespace hovra

#endif  // HOVRA_COMPRESS_CELL_KERNEL_ONCE

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cell_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

std::int64_t ConvertCellsKernel(const float* heights, const float* bases, std::size_t count,
                                std::int16_t* cells) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const hn::Rebind<std::int32_t, decltype(d)> di32;
  const hn::Rebind<std::int16_t, decltype(d)> di16;
  const std::size_t lanes = hn::Lanes(d);
  const auto units = hn::Set(d, 10000.0);
  const auto lowest = hn::Set(d, -32768.0);
  const auto highest = hn::Set(d, 32766.0);
  const auto heldBelow = hn::Set(d, -32769.0);
  const auto heldAbove = hn::Set(d, 32767.0);
  const auto tiny = hn::Set(d, 1e-10);
  std::int64_t held = 0;
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    const auto h32 = hn::LoadU(df, heights + i);
    const auto b32 = hn::LoadU(df, bases + i);
    if (!hn::AllTrue(df, hn::And(hn::IsFinite(h32), hn::IsFinite(b32)))) {
      held += ConvertCellsRun(heights + i, bases + i, lanes, cells + i);
      continue;
    }
    const auto h = hn::PromoteTo(d, h32);
    const auto offset = hn::Mul(hn::Sub(h, hn::PromoteTo(d, b32)), units);
    const auto zero = hn::Lt(hn::Abs(h), tiny);
    const auto cell =
        hn::IfThenZeroElse(zero, hn::Trunc(hn::Min(hn::Max(offset, lowest), highest)));
    const auto wide = hn::Or(hn::Le(offset, heldBelow), hn::Ge(offset, heldAbove));
    held += static_cast<std::int64_t>(hn::CountTrue(d, hn::AndNot(zero, wide)));
    hn::StoreU(hn::DemoteTo(di16, hn::DemoteTo(di32, cell)), di16, cells + i);
  }
  return held + ConvertCellsRun(heights + i, bases + i, count - i, cells + i);
}

bool PlainExtremesKernel(const float* heights, std::size_t count, float& high, float& low) {
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  if (count < lanes) return PlainExtremesRun(heights, count, high, low);
  // Whole vectors, the last one ending at the last height: the heights it
  // takes again change neither the test nor an extreme.
  const auto zero = hn::Zero(d);
  auto special = hn::FirstN(d, 0);
  for (std::size_t i = 0;; i += lanes) {
    const std::size_t at = i + lanes <= count ? i : count - lanes;
    const auto v = hn::LoadU(d, heights + at);
    special = hn::Or(special, hn::Or(hn::Eq(v, zero), hn::Ne(v, v)));
    if (at + lanes == count) break;
  }
  if (!hn::AllFalse(d, special)) return false;
  auto hi = hn::Set(d, heights[0]);
  auto lo = hi;
  for (std::size_t i = 0;; i += lanes) {
    const std::size_t at = i + lanes <= count ? i : count - lanes;
    const auto v = hn::LoadU(d, heights + at);
    hi = hn::Max(hi, v);
    lo = hn::Min(lo, v);
    if (at + lanes == count) break;
  }
  high = hn::GetLane(hn::MaxOfLanes(d, hi));
  low = hn::GetLane(hn::MinOfLanes(d, lo));
  return true;
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra {

HWY_EXPORT(ConvertCellsKernel);
HWY_EXPORT(PlainExtremesKernel);

std::int64_t ConvertCells(const float* heights, const float* bases, std::size_t count,
                          std::int16_t* cells) {
  return HWY_DYNAMIC_DISPATCH(ConvertCellsKernel)(heights, bases, count, cells);
}

bool PlainExtremes(const float* heights, std::size_t count, float& high, float& low) {
  return HWY_DYNAMIC_DISPATCH(PlainExtremesKernel)(heights, count, high, low);
}

}  // namespace hovra

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one height at a time

namespace hovra {

std::int64_t ConvertCells(const float* heights, const float* bases, std::size_t count,
                          std::int16_t* cells) {
  return ConvertCellsRun(heights, bases, count, cells);
}

bool PlainExtremes(const float* heights, std::size_t count, float& high, float& low) {
  return PlainExtremesRun(heights, count, high, low);
}

}  // namespace hovra

#endif  // HOVRA_HAVE_HIGHWAY
