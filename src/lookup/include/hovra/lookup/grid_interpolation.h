// Interpolation inside one catalogued zoned grid: a window of 3 x 3 nodes
// around the position, quadratics along longitude in each of its rows, then
// one along latitude through the three row results. Missing nodes are
// bridged; only a window without any node gives no value.
#pragma once

#include <cstdint>

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/window_interpolation.h"

namespace hovra {

// Interpolates the grid of `slot` at the position (lon normalised to
// (-180, 180], lat in [-90, 90]) from its file in `dir` (null: there is no
// directory), which is opened for this call only. Returns 1 with the height
// in *height, or 0 when the file cannot be opened, the window holds no node
// or the height is not finite.
std::int32_t GetGridGeoHt(const GridTable& table, const char* dir, std::int32_t slot, double lon,
                          double lat, double* height);

}  // namespace hovra
