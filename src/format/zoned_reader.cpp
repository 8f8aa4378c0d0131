#include "hovra/format/zoned_reader.h"

#include <algorithm>
#include <cmath>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "zoned_decode.h"

namespace hovra {

namespace {

bool InGrid(const GridGeometry& header, std::int32_t col, std::int32_t row) {
  return col >= 0 && col < header.columnCount && row >= 0 && row < header.rowCount;
}

// Pieces of one file read into one fixed buffer. A piece shorter than asked
// (the end of the file) keeps what it got; bytes it lacks count as absent.
class PieceReader {
 public:
  static constexpr std::uint64_t kMaxCellSpan = 8192;
  static constexpr std::uint64_t kMaxBaseSpan = 4096;

  explicit PieceReader(os::Handle file) : file_(file) {}

  void Read(std::uint64_t first, std::uint64_t last) {
    const std::size_t size = static_cast<std::size_t>(last - first);
    // A piece that does not fit is dropped without a sign; Find then returns null for it and its
    // nodes stay missing.
    if (count_ == kMaxPieces || size > sizeof buffer_ - used_) return;
    const std::int64_t got = os::ReadAt(file_, buffer_ + used_, size, first);
    // A failed read is kept as a piece of length 0, which no Find for a base or cell can match.
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    pieces_[count_++] = Piece{first, length, used_};
    used_ += size;
  }

  const unsigned char* Find(std::uint64_t offset, std::size_t size) const {
    for (int i = 0; i < count_; ++i) {
      const Piece& p = pieces_[i];
      // The first test must come first, since the unsigned subtraction would wrap for an earlier
      // offset. In a piece at 1000 of length 6, two bytes at 1004 are found (4 + 2 <= 6), at 1005
      // they are not.
      if (offset >= p.offset && offset - p.offset + size <= p.length) {
        return buffer_ + p.at + (offset - p.offset);
      }
    }
    return nullptr;
  }

 private:
  struct Piece {
    std::uint64_t offset;
    std::size_t length;
    std::size_t at;
  };
  // A row of cells per window row and a zone base per node at most.
  static constexpr int kMaxPieces = kWindowSize + kWindowSize * kWindowSize;

  os::Handle file_;
  Piece pieces_[kMaxPieces];
  int count_ = 0;
  std::size_t used_ = 0;
  unsigned char buffer_[kMaxCellSpan + kMaxBaseSpan + 64];
};

}  // namespace

float ReadNodeHt(os::Handle file, const CatalogueRecord& record, std::int32_t col,
                 std::int32_t row) {
  const GridGeometry& h = record.header;
  if (!InGrid(h, col, row) || record.zoneCount < 1) return kNoValue;
  const std::int32_t zone = GetZoneIdx(record.zoneCount, h.columnCount, h.rowCount, col, row);
  unsigned char base[4];
  unsigned char cell[2];
  if (!os::ReadFully(file, base, sizeof base, ZoneBaseOffset(h.columnCount, zone)) ||
      !os::ReadFully(file, cell, sizeof cell,
                     ZonedCellOffset(h.columnCount, record.zoneCount, col, row))) {
    return kNoValue;
  }
  return DecodeZonedNode(LoadF32(base), LoadI16(cell));
}

void ReadNodeWindow(os::Handle file, const CatalogueRecord& record, std::int32_t firstCol,
                    std::int32_t firstRow, WindowNodes& nodes) {
  const GridGeometry& h = record.header;
  const std::int32_t zoneCount = record.zoneCount;

  // Where each node's zone base and cell lie; a node outside the grid is
  // missing without any read.
  bool inGrid[kWindowSize][kWindowSize];
  std::uint64_t baseAt[kWindowSize][kWindowSize];
  std::uint64_t cellAt[kWindowSize][kWindowSize];
  // The ends are exclusive. The starts begin at the maximum so that the first node in the grid
  // replaces them.
  std::uint64_t firstBase = UINT64_MAX, lastBase = 0, firstCell = UINT64_MAX, lastCell = 0;
  for (int r = 0; r < kWindowSize; ++r) {
    for (int c = 0; c < kWindowSize; ++c) {
      nodes[r][c] = kNoValue;
      const std::int32_t col = firstCol + c;
      const std::int32_t row = firstRow + r;
      inGrid[r][c] = zoneCount >= 1 && InGrid(h, col, row);
      if (!inGrid[r][c]) continue;
      const std::int32_t zone = GetZoneIdx(zoneCount, h.columnCount, h.rowCount, col, row);
      baseAt[r][c] = ZoneBaseOffset(h.columnCount, zone);
      cellAt[r][c] = ZonedCellOffset(h.columnCount, zoneCount, col, row);
      firstBase = std::min(firstBase, baseAt[r][c]);
      lastBase = std::max(lastBase, baseAt[r][c] + 4);
      firstCell = std::min(firstCell, cellAt[r][c]);
      lastCell = std::max(lastCell, cellAt[r][c] + 2);
    }
  }
  // No node lies in the grid. Going on would let the unsigned span wrap, 0 - UINT64_MAX giving 1,
  // and pass for a short read.
  if (firstCell == UINT64_MAX) return;

  // The window's cells in one read when its rows lie close together, else
  // one read per row; its zone bases likewise in one read or one per node.
  PieceReader reader(file);
  // With columns + 1 two-byte cells to a row, as ZonedNodesHeld counts them, rows two apart start
  // 4004 bytes apart at 1000 columns and share one read; at 5000 columns it is 20004 bytes, and
  // each row is read alone.
  if (lastCell - firstCell <= PieceReader::kMaxCellSpan) {
    reader.Read(firstCell, lastCell);
  } else {
    for (int r = 0; r < kWindowSize; ++r) {
      int first = -1, last = -1;
      for (int c = 0; c < kWindowSize; ++c) {
        if (!inGrid[r][c]) continue;
        if (first < 0) first = c;
        last = c;
      }
      // The row's columns inside the grid are consecutive, so one read from first to last covers
      // them.
      if (first >= 0) reader.Read(cellAt[r][first], cellAt[r][last] + 2);
    }
  }
  if (lastBase - firstBase <= PieceReader::kMaxBaseSpan) {
    reader.Read(firstBase, lastBase);
  } else {
    for (int r = 0; r < kWindowSize; ++r) {
      for (int c = 0; c < kWindowSize; ++c) {
        // Nodes of one zone share a base, so one that is already buffered is not read again.
        if (inGrid[r][c] && reader.Find(baseAt[r][c], 4) == nullptr) {
          reader.Read(baseAt[r][c], baseAt[r][c] + 4);
        }
      }
    }
  }

  for (int r = 0; r < kWindowSize; ++r) {
    for (int c = 0; c < kWindowSize; ++c) {
      if (!inGrid[r][c]) continue;
      const unsigned char* base = reader.Find(baseAt[r][c], 4);
      const unsigned char* cell = reader.Find(cellAt[r][c], 2);
      if (base != nullptr && cell != nullptr) {
        nodes[r][c] = DecodeZonedNode(LoadF32(base), LoadI16(cell));
      }
    }
  }
}

// Counts the nodes whose cells fit in a file of `size` bytes. A stored row has one cell more than
// it has nodes: with 4 columns and 12 whole cells, 12 / 5 gives 2 full rows and 2 cells over, so 2
// * 4 + 2 = 10 nodes. Data behind the last row adds nothing.
std::uint64_t ZonedNodesHeld(const GridGeometry& header, std::int32_t zoneCount,
                             std::uint64_t size) {
  const std::uint64_t cellsAt = ZonedCellOffset(header.columnCount, zoneCount, 0, 0);
  if (size < cellsAt) return 0;
  const std::uint64_t cells = (size - cellsAt) / 2;
  const auto columns = static_cast<std::uint64_t>(header.columnCount);
  const std::uint64_t rows = cells / (columns + 1);
  if (rows >= static_cast<std::uint64_t>(header.rowCount)) {
    return columns * static_cast<std::uint64_t>(header.rowCount);
  }
  return rows * columns + std::min(cells % (columns + 1), columns);
}

// Works out the zone column of the first `columns` columns once, so that rows need not divide
// again. 9 columns in 9 zones have root 3 and give 0 0 1 1 1 2 2 2 2. Needs a zoneCount of at
// least 1.
ZonedRows MakeZonedRows(const GridGeometry& header, std::int32_t zoneCount, std::uint64_t columns) {
  ZonedRows rows;
  rows.header = header;
  rows.zoneCount = zoneCount;
  rows.root = std::sqrt(static_cast<double>(zoneCount));
  rows.zoneColumn.resize(static_cast<std::size_t>(columns));
  for (std::uint64_t col = 0; col < columns; ++col) {
    rows.zoneColumn[col] =
        GetZoneAlongAxis(rows.root, header.columnCount, static_cast<std::int32_t>(col));
  }
  return rows;
}

namespace {

// The bases of zones first ... last as far as the file holds them: the ones
// past its end are absent, and so are their nodes. False when the read fails.
bool ReadZoneBases(ZonedRows& rows, os::Handle file, std::int32_t first, std::int32_t last) {
  // Only the very same range is reused; a part of it is read anew. Rows in one zone row with the
  // same columns thus share a single read.
  if (first == rows.firstZone && last == rows.lastZone) return true;
  const std::uint64_t count = static_cast<std::uint64_t>(last - first) + 1;
  rows.bases.resize(static_cast<std::size_t>(count));
  rows.baseBytes.resize(static_cast<std::size_t>(count) * 4);
  const std::int64_t got = os::ReadAt(file, rows.baseBytes.data(), rows.baseBytes.size(),
                                      ZoneBaseOffset(rows.header.columnCount, first));
  if (got < 0) {
    // The buffers were already resized for the new range, so the old one must be forgotten; -1
    // matches no zone, and the next call reads again.
    rows.firstZone = rows.lastZone = -1;
    return false;
  }
  rows.basesHeld = static_cast<std::uint64_t>(got) / 4;
  for (std::uint64_t i = 0; i < rows.basesHeld; ++i) {
    rows.bases[i] = LoadF32(rows.baseBytes.data() + 4 * i);
  }
  rows.firstZone = first;
  rows.lastZone = last;
  return true;
}

}  // namespace

bool ReadZonedRow(ZonedRows& rows, os::Handle file, std::int32_t row, std::uint64_t firstCol,
                  std::uint64_t count, float* nodes) {
  const GridGeometry& h = rows.header;
  const std::int32_t zoneCount = rows.zoneCount;
  const double s = rows.root;
  // The run's zones are one run of zone numbers, since a zone column never
  // falls as the column grows and a zone number grows with its zone column.
  const std::int32_t zoneRow = GetZoneAlongAxis(s, h.rowCount, row);
  const std::int32_t* zoneColumns = rows.zoneColumn.data() + firstCol;
  if (!ReadZoneBases(rows, file, CombineZoneAxes(zoneCount, s, zoneColumns[0], zoneRow),
                     CombineZoneAxes(zoneCount, s, zoneColumns[count - 1], zoneRow))) {
    std::fill(nodes, nodes + count, kNoValue);
    return false;
  }
  rows.cells.resize(static_cast<std::size_t>(count * 2));
  const std::int64_t got = os::ReadAt(
      file, rows.cells.data(), rows.cells.size(),
      ZonedCellOffset(h.columnCount, zoneCount, static_cast<std::int32_t>(firstCol), row));
  if (got < 0) {
    std::fill(nodes, nodes + count, kNoValue);
    return false;
  }
  const std::uint64_t cellsHeld = std::min(count, static_cast<std::uint64_t>(got) / 2);
  const std::int32_t firstZone = rows.firstZone;
  const std::uint64_t basesHeld = rows.basesHeld;
  const float* bases = rows.bases.data();
  const unsigned char* cell = rows.cells.data();
  // CombineZoneAxes for this zone row, its product taken once.
  const std::int64_t rowZones = static_cast<std::int64_t>(zoneRow) * TruncToInt(s);
  // A run of columns of one zone column at a time: they share a base. Zone
  // columns never fall, so a run is found from the last one's length: back
  // to its last column of the zone column, then on to the next one's first.
  std::uint64_t length = 1;
  for (std::uint64_t i = 0; i < cellsHeld;) {
    std::uint64_t end = std::min(i + length, cellsHeld);
    while (zoneColumns[end - 1] != zoneColumns[i]) --end;
    while (end < cellsHeld && zoneColumns[end] == zoneColumns[i]) ++end;
    length = end - i;
    const std::int64_t combined = rowZones + zoneColumns[i];
    const std::int32_t zone =
        combined < zoneCount ? static_cast<std::int32_t>(combined) : zoneCount - 1;
    const auto base = static_cast<std::uint64_t>(zone - firstZone);
    const auto run = static_cast<std::size_t>(end - i);
    if (base < basesHeld) {
      DecodeZonedRun(cell + 2 * i, run, bases[base], nodes + i);
    } else {
      std::fill(nodes + i, nodes + end, kNoValue);
    }
    i = end;
  }
  std::fill(nodes + cellsHeld, nodes + count, kNoValue);
  return true;
}

}  // namespace hovra
