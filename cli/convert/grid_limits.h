// The smallest grids the conversion commands write or take: 22 columns or
// more so that the cells begin after the header at offset 64 (4C + 8 >= 96),
// and 3 nodes on each axis for the lookup's 3 x 3 window.
#pragma once

#include <cstdint>

namespace hovra::cli {

inline constexpr std::int32_t kMinColumns = 22;
inline constexpr std::int32_t kMinRows = 3;

}  // namespace hovra::cli
