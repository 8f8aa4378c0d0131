// LargestDifference, FoldDifferences and FirstDifferenceBeyond: the
// differences |a[i] - b[i]| of two runs of floats, in double precision, compiled once for each
// instruction set that Highway targets (foreach_target.h includes this file again for each), with
// the dispatch at the end; one pair at a time without Highway. A difference of two floats in double
// is the same in every lane as in scalar code; a NaN difference, which compares unequal to itself
// without an exception, counts as infinitely far.

// Once, not per target.
#ifndef HOVRA_CONVERSION_DIFFERENCE_KERNEL_ONCE
#define HOVRA_CONVERSION_DIFFERENCE_KERNEL_ONCE

#include <cmath>
#include <cstddef>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::conversion {
namespace {

inline double Difference(float a, float b) {
  const double d = std::fabs(double{a} - double{b});
  return std::isnan(d) ? INFINITY : d;
}

inline double LargestDifferenceRun(const float* a, const float* b, std::size_t count) {
  double largest = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = Difference(a[i], b[i]);
    largest = d > largest ? d : largest;
  }
  return largest;
}

inline void FoldDifferencesRun(const float* a, const float* b, std::size_t count, double* largest) {
  for (std::size_t i = 0; i < count; ++i) {
    const double d = Difference(a[i], b[i]);
    largest[i] = d > largest[i] ? d : largest[i];
  }
}

inline std::size_t FirstDifferenceBeyondRun(const float* a, const float* b, std::size_t count,
                                            double limit) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!(Difference(a[i], b[i]) <= limit)) return i;
  }
  return count;
}

}  // namespace
}  // namespace hovra::conversion

#endif  // HOVRA_CONVERSION_DIFFERENCE_KERNEL_ONCE

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "difference_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra::conversion {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

template <class D>
HWY_INLINE hn::Vec<D> DifferenceOf(D d, const float* a, const float* b) {
  const hn::Rebind<float, D> df;
  const auto diff =
      hn::Abs(hn::Sub(hn::PromoteTo(d, hn::LoadU(df, a)), hn::PromoteTo(d, hn::LoadU(df, b))));
  return hn::IfThenElse(hn::Eq(diff, diff), diff, hn::Set(d, INFINITY));
}

double LargestDifferenceKernel(const float* a, const float* b, std::size_t count) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  auto largest = hn::Zero(d);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) largest = hn::Max(largest, DifferenceOf(d, a + i, b + i));
  const double tail = LargestDifferenceRun(a + i, b + i, count - i);
  const double vector = hn::GetLane(hn::MaxOfLanes(d, largest));
  return tail > vector ? tail : vector;
}

void FoldDifferencesKernel(const float* a, const float* b, std::size_t count, double* largest) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    hn::StoreU(hn::Max(hn::LoadU(d, largest + i), DifferenceOf(d, a + i, b + i)), d, largest + i);
  }
  FoldDifferencesRun(a + i, b + i, count - i, largest + i);
}

std::size_t FirstDifferenceBeyondKernel(const float* a, const float* b, std::size_t count,
                                        double limit) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto most = hn::Set(d, limit);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    if (!hn::AllTrue(d, hn::Le(DifferenceOf(d, a + i, b + i), most))) break;
  }
  return i + FirstDifferenceBeyondRun(a + i, b + i, count - i, limit);
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra::conversion
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra::conversion {

HWY_EXPORT(LargestDifferenceKernel);
HWY_EXPORT(FoldDifferencesKernel);
HWY_EXPORT(FirstDifferenceBeyondKernel);

double LargestDifference(const float* a, const float* b, std::size_t count) {
  return HWY_DYNAMIC_DISPATCH(LargestDifferenceKernel)(a, b, count);
}

void FoldDifferences(const float* a, const float* b, std::size_t count, double* largest) {
  HWY_DYNAMIC_DISPATCH(FoldDifferencesKernel)(a, b, count, largest);
}

std::size_t FirstDifferenceBeyond(const float* a, const float* b, std::size_t count, double limit) {
  return HWY_DYNAMIC_DISPATCH(FirstDifferenceBeyondKernel)(a, b, count, limit);
}

}  // namespace hovra::conversion

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one pair at a time

namespace hovra::conversion {

double LargestDifference(const float* a, const float* b, std::size_t count) {
  return LargestDifferenceRun(a, b, count);
}

void FoldDifferences(const float* a, const float* b, std::size_t count, double* largest) {
  FoldDifferencesRun(a, b, count, largest);
}

std::size_t FirstDifferenceBeyond(const float* a, const float* b, std::size_t count, double limit) {
  return FirstDifferenceBeyondRun(a, b, count, limit);
}

}  // namespace hovra::conversion

#endif  // HOVRA_HAVE_HIGHWAY
