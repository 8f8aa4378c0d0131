// A quick screen of zone counts on heights held in memory, ahead of the
// library's range check: it rules out an n only when one of its blocks
// certainly fails, so the smallest n that the library passes is never ruled
// out. The blocks are the library's own division (conversion::BlockOf).
#pragma once

#include <cstdint>
#include <vector>

#include "hovra32.h"

namespace hovra::cli {

// A float grid's cells held by the host: (C + 1) x R, row by row.
struct HeldGrid {
  ::GridHeader header{};
  std::vector<float> cells;
};

// False when some block of the n x n division holds only numbers and spans
// 6.553 m or more, so that CheckZone fails it; true otherwise. Blocks with
// a NaN, and empty blocks, are left to the library.
bool MayAllZonesPass(const HeldGrid& grid, std::int32_t n);

}  // namespace hovra::cli
