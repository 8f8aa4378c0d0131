// Reading float cells of the compressor's source grid. A cell outside the
// grid, or one the file does not supply in full, cannot be read.
#pragma once

#include <cstdint>

#include "hovra/compress/compressor_state.h"

namespace hovra {

// Byte offset of source cell (col, row): P + 4 ((C + 1) row + col).
std::uint64_t SourceCellOffset(const GridGeometry& header, std::int32_t col, std::int32_t row);

// Whether (col, row) is a cell of the source: 0 <= col <= C, 0 <= row < R.
bool IsSourceCell(const GridGeometry& header, std::int32_t col, std::int32_t row);

// Reads one cell through the read-ahead window. False when it cannot be read.
bool ReadSourceCell(CompressorState& state, std::int32_t col, std::int32_t row, float& value);

// Forgets the read-ahead window: the source has changed.
void ResetSourceWindow(CompressorState& state);

}  // namespace hovra
