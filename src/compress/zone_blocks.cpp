#include "hovra/compress/zone_blocks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "hovra/format/byte_order.h"
#include "hovra/format/numeric.h"
#include "scratch_file.h"
#include "source_reader.h"

namespace hovra {

namespace {

// Nodes held in memory at a time while a block is scanned.
constexpr std::int64_t kStripCells = 256 * 1024;

bool ReadNode(CompressorState& state, std::int64_t col, std::int64_t row, float& value) {
  if (col < 0 || col > INT32_MAX || row < 0 || row > INT32_MAX) return false;
  return ReadSourceCell(state, static_cast<std::int32_t>(col), static_cast<std::int32_t>(row),
                        value);
}

enum class Scan { kCompleted, kStopped, kUnreadable };

// A strip buffer of `size` bytes, left uninitialised: every byte is read
// into before it is used, so only what the file delivers is ever touched,
// however large a block a header claims. Null when memory has run out, and
// the block is then read node by node, to the same result.
std::unique_ptr<unsigned char[]> StripBuffer(std::size_t size) {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

// Visits the block's nodes in the range check's order, each column from the
// first row to the last, then the next column, until `visit` returns false.
// An empty block visits its first node (firstCol, firstRow) alone, which is
// then its base; a non-empty block visits that node first anyway. The source
// is read in strips of whole columns, one positioned read per row of a strip,
// through a bounded buffer; a block too tall for one column per strip, or one
// met when memory has run out, is read node by node.
template <typename Visit>
Scan ScanBlock(CompressorState& state, const ZoneBlock& block, Visit visit) {
  const std::int64_t width = block.lastCol - block.firstCol + 1;
  const std::int64_t height = block.lastRow - block.firstRow + 1;
  if (width <= 0 || height <= 0) {
    float first;
    if (!ReadNode(state, block.firstCol, block.firstRow, first)) return Scan::kUnreadable;
    return visit(first) ? Scan::kCompleted : Scan::kStopped;
  }
  // Only nodes belong to blocks; a block size left from another source can
  // reach beyond them.
  const GridGeometry& h = state.sourceHeader;
  if (block.firstCol < 0 || block.lastCol >= h.columnCount || block.firstRow < 0 ||
      block.lastRow >= h.rowCount) {
    return Scan::kUnreadable;
  }
  const std::int64_t stripWidth = std::clamp<std::int64_t>(kStripCells / height, 1, width);
  std::unique_ptr<unsigned char[]> rows;
  if (height > kStripCells ||
      !(rows = StripBuffer(static_cast<std::size_t>(stripWidth * height * 4)))) {
    for (std::int64_t col = block.firstCol; col <= block.lastCol; ++col) {
      for (std::int64_t row = block.firstRow; row <= block.lastRow; ++row) {
        float value;
        if (!ReadNode(state, col, row, value)) return Scan::kUnreadable;
        if (!visit(value)) return Scan::kStopped;
      }
    }
    return Scan::kCompleted;
  }
  for (std::int64_t first = block.firstCol; first <= block.lastCol; first += stripWidth) {
    const std::int64_t count = std::min(stripWidth, block.lastCol - first + 1);
    const std::size_t rowBytes = static_cast<std::size_t>(count * 4);
    for (std::int64_t r = 0; r < height; ++r) {
      const std::uint64_t at = SourceCellOffset(h, static_cast<std::int32_t>(first),
                                                static_cast<std::int32_t>(block.firstRow + r));
      if (!os::ReadFully(state.source, rows.get() + r * static_cast<std::int64_t>(rowBytes),
                         rowBytes, at)) {
        return Scan::kUnreadable;
      }
    }
    for (std::int64_t c = 0; c < count; ++c) {
      for (std::int64_t r = 0; r < height; ++r) {
        if (!visit(LoadF32(rows.get() + r * static_cast<std::int64_t>(rowBytes) + c * 4))) {
          return Scan::kStopped;
        }
      }
    }
  }
  return Scan::kCompleted;
}

using Extremes = BlockExtremes;

// The mid-range of every node of the block that can be read; `fallback` when
// none can.
float BlockMidRange(CompressorState& state, const ZoneBlock& block, float fallback) {
  Extremes extremes;
  const auto add = [&](float v) {
    extremes.Add(v);
    return true;
  };
  if (ScanBlock(state, block, add) == Scan::kUnreadable) {
    // Some node cannot be read: the readable ones are taken one by one. A
    // cell's offset grows with its column and its row, so once (col, row)
    // lies beyond the source's end or its grid, so do the rows from there on
    // in every later column: the scan stops there rather than trying every
    // node that a hostile header claims.
    extremes = Extremes{};
    std::int64_t lastRow = block.lastRow;
    const std::int64_t firstRow = std::max<std::int64_t>(block.firstRow, 0);
    for (std::int64_t col = std::max<std::int64_t>(block.firstCol, 0);
         col <= block.lastCol && lastRow >= firstRow; ++col) {
      for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        float v;
        if (!ReadNode(state, col, row, v)) {
          lastRow = row - 1;
          break;
        }
        add(v);
      }
    }
  }
  return extremes.any ? extremes.MidRange() : fallback;
}

}  // namespace

void SetIntvl(CompressorState& state, std::int32_t n) {
  if (n < 1) return;
  state.blockWidth = BlockSize(state.sourceHeader.columnCount, n);
  state.blockHeight = BlockSize(state.sourceHeader.rowCount, n);
}

void GetIntvl(const CompressorState& state, std::int32_t* rows, std::int32_t* cols) {
  if (rows != nullptr) *rows = state.sourceHeader.rowCount;
  if (cols != nullptr) *cols = state.sourceHeader.columnCount;
}

ZoneBlock BlockOf(const CompressorState& state, std::int32_t n, std::int32_t zone) {
  return BlockOfZone(state.sourceHeader.columnCount, state.sourceHeader.rowCount, state.blockWidth,
                     state.blockHeight, n, zone);
}

std::int32_t CheckZone(CompressorState& state, std::int32_t n, std::int32_t zone) {
  if (!IsZoneOf(n, zone)) return 0;
  Extremes extremes;
  const Scan scan = ScanBlock(state, BlockOf(state, n, zone), [&](float v) {
    extremes.Add(v);
    return !extremes.RangeTooWide();
  });
  if (scan != Scan::kCompleted) return 0;
  state.currentBase = extremes.MidRange();
  return 1;
}

std::int32_t WriteZoneTable(CompressorState& state, std::int32_t zone, std::int32_t n) {
  if (!IsZoneOf(n, zone)) return -1;
  // A block that fails gets its own mid-range, not a base left from another.
  const float base = CheckZone(state, n, zone) == 1
                         ? state.currentBase
                         : BlockMidRange(state, BlockOf(state, n, zone), state.currentBase);
  unsigned char bytes[4];
  StoreF32(bytes, base);
  os::Append(state.output, bytes, sizeof bytes);
  return AppendScratchBase(state, base);
}

}  // namespace hovra
