// Reading node heights from an open zoned grid file through the geometry and
// zone count that its catalogue record holds. A node outside the grid, or
// whose zone base or cell lies beyond the end of the file, reads as kNoValue.
#pragma once

#include <cstdint>

#include "hovra/format/records.h"
#include "hovra/platform/platform.h"

namespace hovra {

// The height of node (col, row): two positioned reads, the zone base and
// the cell.
float ReadNodeHt(os::Handle file, const CatalogueRecord& record, std::int32_t col, std::int32_t row);

// The 3 x 3 nodes from (firstCol, firstRow): nodes[r][c] is node
// (firstCol + c, firstRow + r). The same heights as nine ReadNodeHt calls,
// read in as few pieces as the layout allows (typically one read for the
// cells and one for the zone bases) without allocating.
void ReadNodeWindow(os::Handle file, const CatalogueRecord& record, std::int32_t firstCol,
                    std::int32_t firstRow, float nodes[3][3]);

}  // namespace hovra
