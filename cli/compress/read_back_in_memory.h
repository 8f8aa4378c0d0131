// The read-back of a zone count decided on the heights held in memory,
// without writing: what ReadBack would find in the zoned file that the
// library's writer makes from these heights with n x n zones.
//
// Each zone's base is the one WriteZoneTable gives it, the mid-range of its
// block under the range check's division (the first node of an empty
// block); each node is encoded against the base of the zone the partition
// rule gives it and decoded as a lookup decodes it (ReadBackHeight), and
// compared with its height within ReadBackTolerance. For finite heights the
// mid-range does not depend on the order the block is read in, so the
// verdict is the written file's, node for node.
//
// Cost: one pass over the heights for the bases (none when the screen's
// scan kept them) and one for the nodes,
// stopping at the first node beyond its tolerance when asked.
#pragma once

#include <cstdint>

#include "cli/compress/read_back.h"
#include "cli/compress/zone_screen.h"

namespace hovra::cli {

// The read-back of the grid held in `grid` (finite heights) compressed with
// n zone blocks per axis (n >= 1, n * n within an int32). With
// `stopAtFirstMiss`, the result is that of the first node, in row order,
// beyond its tolerance alone: `failures` is then 1 and the worst node that
// one.
// `scanned`, when given and of this n, are the blocks' extremes that the
// screen's scan found, which the bases are then taken from.
ReadBackResult ReadBackInMemory(const HeldGrid& grid, std::int32_t n, bool stopAtFirstMiss,
                                const ScannedBlocks* scanned = nullptr);

// Whether some node that the partition rule puts in another zone than its
// block of the range check (the nodes next to block edges) reads back
// beyond its tolerance, with the bases of only the zones those nodes are
// encoded against, each computed when first needed. A quick way to rule n
// out: the first such node in row order is reached after a block or two.
// False says nothing of the other nodes.
bool EdgeNodeMisses(const HeldGrid& grid, std::int32_t n);

}  // namespace hovra::cli
