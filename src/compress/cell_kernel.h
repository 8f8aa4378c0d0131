// The zoned writer's loops over a row of heights, in vector lanes where
// Highway is there (cell_kernel.cpp), one height at a time otherwise; both
// give the same results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hovra {

// ConvertCell of heights[i] against bases[i] into cells[i], for `count`
// heights. Returns how many were held (or were NaNs), as ConvertCell's
// `held` tells them.
std::int64_t ConvertCells(const float* heights, const float* bases, std::size_t count,
                          std::int16_t* cells);

// The largest and smallest of `count` >= 1 heights into `high` and `low`
// when none of them is a zero or a NaN; false, with both unchanged,
// otherwise. No height raises a floating-point exception.
bool PlainExtremes(const float* heights, std::size_t count, float& high, float& low);

}  // namespace hovra
