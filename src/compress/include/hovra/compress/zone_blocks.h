// Zone blocks: the n x n division of the source grid that the host checks
// before it writes a zone table, the range check of one block, and the zone
// table entries.
#pragma once

#include <cstdint>

#include "hovra/compress/block_division.h"
#include "hovra/compress/compressor_state.h"

namespace hovra {

// Sets the block size W = C / n, H = R / n (float). n below 1 changes nothing.
void SetIntvl(CompressorState& state, std::int32_t n);

// Gives the source's row count and column count, rows first.
void GetIntvl(const CompressorState& state, std::int32_t* rows, std::int32_t* cols);

// The block of zone `zone` under `n` blocks per axis of the source, at the
// block size that the last SetIntvl set.
ZoneBlock BlockOf(const CompressorState& state, std::int32_t n, std::int32_t zone);

// 1 when the block's heights span less than 6.553 m: the current base becomes
// the block's mid-range, (min + max) * 0.5 as a float. 0 when they do not,
// when a node cannot be read, or for a zone outside the division; the current
// base is then unchanged.
std::int32_t CheckZone(CompressorState& state, std::int32_t n, std::int32_t zone);

// Checks the zone and appends its base to the output and to the scratch file:
// the current base when the block passed, else the block's own mid-range over
// all its nodes. Returns 4, or -1 when the scratch write failed or the zone is
// outside the division (nothing written then).
std::int32_t WriteZoneTable(CompressorState& state, std::int32_t zone, std::int32_t n);

}  // namespace hovra
