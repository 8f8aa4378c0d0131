#include "source_reader.h"

#include <new>

#include "hovra/format/byte_order.h"
#include "hovra/format/float_layout.h"

namespace hovra {

namespace {

// Bytes of the source read ahead at a time for cell conversion.
constexpr std::size_t kSourceWindowBytes = 64 * 1024;

// Whether the read-ahead buffer is there; without memory for it cells are
// read one by one, with the same result.
bool ReserveSourceWindow(CompressorState& state) {
  if (state.sourceWindow.size() == kSourceWindowBytes) return true;
  try {
    state.sourceWindow.resize(kSourceWindowBytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::uint64_t SourceCellOffset(const GridGeometry& header, std::int32_t col, std::int32_t row) {
  return FloatCellOffset(header.columnCount, col, row);
}

bool IsSourceCell(const GridGeometry& header, std::int32_t col, std::int32_t row) {
  return col >= 0 && col <= header.columnCount && row >= 0 && row < header.rowCount;
}

void ResetSourceWindow(CompressorState& state) {
  state.sourceWindowOffset = 0;
  state.sourceWindowLength = 0;
}

bool ReadSourceCell(CompressorState& state, std::int32_t col, std::int32_t row, float& value) {
  if (!IsSourceCell(state.sourceHeader, col, row)) return false;
  const std::uint64_t at = SourceCellOffset(state.sourceHeader, col, row);
  const auto covers = [&] {
    return at >= state.sourceWindowOffset &&
           at - state.sourceWindowOffset + 4 <= state.sourceWindowLength;
  };
  if (!covers()) {
    // Cells are converted in file order, so the next window starts here.
    if (!ReserveSourceWindow(state)) {
      unsigned char bytes[4];
      if (!os::ReadFully(state.source, bytes, sizeof bytes, at)) return false;
      value = LoadF32(bytes);
      return true;
    }
    const std::int64_t got =
        os::ReadAt(state.source, state.sourceWindow.data(), state.sourceWindow.size(), at);
    state.sourceWindowOffset = at;
    state.sourceWindowLength = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (!covers()) return false;
  }
  value = LoadF32(state.sourceWindow.data() + (at - state.sourceWindowOffset));
  return true;
}

}  // namespace hovra
