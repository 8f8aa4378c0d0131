// DecodeZonedRun, compiled once for each instruction set that Highway
// targets (foreach_target.h includes this file again for each), with the
// dispatch at the end; one cell at a time without Highway or on a host that
// stores integers most significant byte first.
//
// The lanes take DecodeZonedNode's steps on doubles: the cell times the
// cell unit plus the base, rounded once to float, which rounds as
// static_cast does within float's range. They take only a base of at most
// 1e38 in magnitude, whose sums stay finite floats (a cell gives at most
// 3.3 m); any other base is left to DecodeZonedNode itself.

// Once, not per target.
#ifndef HOVRA_FORMAT_ZONED_DECODE_ONCE
#define HOVRA_FORMAT_ZONED_DECODE_ONCE

#include "zoned_decode.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"

namespace hovra {
namespace {

inline void DecodeZonedCells(const unsigned char* cells, std::size_t count, float base,
                             float* nodes) {
  for (std::size_t i = 0; i < count; ++i) nodes[i] = DecodeZonedNode(base, LoadI16(cells + 2 * i));
}

// Whether the lanes take runs against `base`; a quiet comparison, as a
// NaN base may come from a file.
inline bool LanesTake(float base) {
  return std::endian::native == std::endian::little && std::islessequal(std::fabs(base), 1e38f);
}

}  // namespace
}  // namespace hovra

#endif  // HOVRA_FORMAT_ZONED_DECODE_ONCE

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "zoned_decode.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void DecodeZonedRunKernel(const unsigned char* cells, std::size_t count, float base, float* nodes) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const hn::Rebind<std::int32_t, decltype(d)> di32;
  const hn::Rebind<std::int16_t, decltype(d)> di16;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  if (LanesTake(base)) {
    const auto unit = hn::Set(d, static_cast<double>(kCellUnit));
    const auto b = hn::Set(d, static_cast<double>(base));
    const auto missing = hn::Set(df, kNoValue);
    const auto code = hn::Set(di32, std::int32_t{kNoValueCode});
    for (; i + lanes <= count; i += lanes) {
      // The cells as the file holds them: little-endian, as this host's.
      const auto v = hn::PromoteTo(
          di32, hn::LoadU(di16, reinterpret_cast<const std::int16_t*>(cells + 2 * i)));
      const auto height = hn::DemoteTo(df, hn::Add(hn::Mul(hn::PromoteTo(d, v), unit), b));
      hn::StoreU(hn::IfThenElse(hn::RebindMask(df, hn::Eq(v, code)), missing, height), df,
                 nodes + i);
    }
  }
  DecodeZonedCells(cells + 2 * i, count - i, base, nodes + i);
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra {

HWY_EXPORT(DecodeZonedRunKernel);

void DecodeZonedRun(const unsigned char* cells, std::size_t count, float base, float* nodes) {
  HWY_DYNAMIC_DISPATCH(DecodeZonedRunKernel)(cells, count, base, nodes);
}

}  // namespace hovra

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one cell at a time

namespace hovra {

void DecodeZonedRun(const unsigned char* cells, std::size_t count, float base, float* nodes) {
  DecodeZonedCells(cells, count, base, nodes);
}

}  // namespace hovra

#endif  // HOVRA_HAVE_HIGHWAY
