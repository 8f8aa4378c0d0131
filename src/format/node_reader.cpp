/*
 * Turns positions in a zoned grid file into heights, either for one node or for a 3 x 3 window.
 * Both paths work out the node's zone, read that zone's float base and the node's int16 cell, and
 * join them in DecodeZonedNode. The window path first gathers the file offsets of its nodes, then
 * loads them through a PieceReader on the stack, and decodes only from what that holds. A node
 * lacking either part stays kNoValue, so a short file costs single nodes, not the whole window.
 */
#include "hovra/format/node_reader.h"

#include <algorithm>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"

namespace hovra {

namespace {

// Column columnCount is refused although each row stores a cell there, since that last cell is not
// a node.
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
    // used_ never exceeds the buffer size, so the subtraction cannot wrap. A piece that does not
    // fit is dropped, and its nodes then read as missing.
    if (count_ == kMaxPieces || size > sizeof buffer_ - used_) return;
    const std::int64_t got = os::ReadAt(file_, buffer_ + used_, size, first);
    // A failed read is kept as a piece of length 0, which Find never matches.
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    pieces_[count_++] = Piece{first, length, used_};
    used_ += size;
  }

  // Looks up bytes by their file offset. The whole item must lie in one piece: with 5 bytes held
  // from offset 100, a base at 100 is found (0 + 4 <= 5) but one at 104 is not (4 + 4 > 5).
  const unsigned char* Find(std::uint64_t offset, std::size_t size) const {
    for (int i = 0; i < count_; ++i) {
      const Piece& p = pieces_[i];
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
  static constexpr int kMaxPieces = 12;  // 3 rows of cells and 9 zone bases at most

  os::Handle file_;
  Piece pieces_[kMaxPieces];
  int count_ = 0;
  std::size_t used_ = 0;
  // Holds the largest joint reads of both kinds; split reads need at most 18 bytes of cells and 36
  // of bases, which the extra 64 cover.
  unsigned char buffer_[kMaxCellSpan + kMaxBaseSpan + 64];
};

}  // namespace

float ReadNodeHt(os::Handle file, const CatalogueRecord& record, std::int32_t col,
                 std::int32_t row) {
  const GridGeometry& h = record.header;
  // Tested before any offset is computed, as a negative column or row would become a huge unsigned
  // offset.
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
                    std::int32_t firstRow, float nodes[3][3]) {
  const GridGeometry& h = record.header;
  const std::int32_t zoneCount = record.zoneCount;

  // Where each node's zone base and cell lie; a node outside the grid is
  // missing without any read.
  bool inGrid[3][3];
  std::uint64_t baseAt[3][3];
  std::uint64_t cellAt[3][3];
  // Half-open byte ranges; firstCell keeps UINT64_MAX when no node is in the grid.
  std::uint64_t firstBase = UINT64_MAX, lastBase = 0, firstCell = UINT64_MAX, lastCell = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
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
  if (firstCell == UINT64_MAX) return;

  // The window's cells in one read when its rows lie close together, else
  // one read per row; its zone bases likewise in one read or one per node.
  PieceReader reader(file);
  // A full window spans 4(C + 1) + 6 bytes, so grids of up to 2045 columns (8190 bytes) take one
  // read.
  if (lastCell - firstCell <= PieceReader::kMaxCellSpan) {
    reader.Read(firstCell, lastCell);
  } else {
    for (int r = 0; r < 3; ++r) {
      int first = -1, last = -1;
      for (int c = 0; c < 3; ++c) {
        if (!inGrid[r][c]) continue;
        if (first < 0) first = c;
        last = c;
      }
      if (first >= 0) reader.Read(cellAt[r][first], cellAt[r][last] + 2);
    }
  }
  if (lastBase - firstBase <= PieceReader::kMaxBaseSpan) {
    reader.Read(firstBase, lastBase);
  } else {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        // Nodes often share a zone, so a base already held is not read again.
        if (inGrid[r][c] && reader.Find(baseAt[r][c], 4) == nullptr) {
          reader.Read(baseAt[r][c], baseAt[r][c] + 4);
        }
      }
    }
  }

  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The offsets of a node outside the grid were never set, so they must not be used.
      if (!inGrid[r][c]) continue;
      const unsigned char* base = reader.Find(baseAt[r][c], 4);
      const unsigned char* cell = reader.Find(cellAt[r][c], 2);
      if (base != nullptr && cell != nullptr) {
        nodes[r][c] = DecodeZonedNode(LoadF32(base), LoadI16(cell));
      }
    }
  }
}

}  // namespace hovra
