#include "loaded_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/numeric.h"
#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"
#include "hovra_engine.h"

namespace hovra {

namespace {

// Cells read and decoded at a time: the buffer that a grid's reading takes
// beside its nodes.
constexpr std::uint64_t kCellsPerPiece = 1 << 18;

// Bytes a complete zoned file of this record holds: up to its last cell.
std::uint64_t ZonedFileLength(const CatalogueRecord& record) {
  const GridGeometry& h = record.header;
  return ZonedCellOffset(h.columnCount, record.zoneCount, h.columnCount, h.rowCount - 1) + 2;
}

// How many nodes, in row order, have their cell within the file's first
// `size` bytes: whole rows of columnCount + 1 cells, then the part of the
// next row.
std::uint64_t NodesHeld(const CatalogueRecord& record, std::uint64_t size) {
  const GridGeometry& h = record.header;
  const std::uint64_t cellsAt = ZonedCellOffset(h.columnCount, record.zoneCount, 0, 0);
  if (size < cellsAt) return 0;
  const std::uint64_t cells = (size - cellsAt) / 2;
  const auto columns = static_cast<std::uint64_t>(h.columnCount);
  const std::uint64_t rows = cells / (columns + 1);
  if (rows >= static_cast<std::uint64_t>(h.rowCount)) {
    return columns * static_cast<std::uint64_t>(h.rowCount);
  }
  return rows * columns + std::min(cells % (columns + 1), columns);
}

// Memory for `count` items of T, or a GridMemoryError naming the grid and
// `bytes`, what the grid's nodes take.
template <typename T>
std::unique_ptr<T[]> Allocate(std::uint64_t count, const CatalogueRecord& record,
                              std::uint64_t bytes) {
  if (count > SIZE_MAX / sizeof(T)) throw GridMemoryError(record.name, bytes);
  try {
    return std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw GridMemoryError(record.name, bytes);
  }
}

// The zone bases of zones first ... last as far as the file holds them: the
// ones past its end are absent, and so are their nodes.
class ZoneBases {
 public:
  // False when the read fails.
  bool Read(os::Handle file, const CatalogueRecord& record, std::int32_t first, std::int32_t last,
            std::vector<float>& buffer) {
    if (first == first_ && last == last_) return true;
    const std::uint64_t count = static_cast<std::uint64_t>(last - first) + 1;
    buffer.resize(static_cast<std::size_t>(count));
    bytes_.resize(static_cast<std::size_t>(count) * 4);
    const std::int64_t got = os::ReadAt(file, bytes_.data(), bytes_.size(),
                                        ZoneBaseOffset(record.header.columnCount, first));
    if (got < 0) return false;
    held_ = static_cast<std::uint64_t>(got) / 4;
    for (std::uint64_t i = 0; i < held_; ++i) buffer[i] = LoadF32(bytes_.data() + 4 * i);
    first_ = first;
    last_ = last;
    return true;
  }
  std::int32_t First() const { return first_; }
  std::uint64_t Held() const { return held_; }

 private:
  std::int32_t first_ = -1, last_ = -1;
  std::uint64_t held_ = 0;
  std::vector<unsigned char> bytes_;
};

// Decodes the first `count` nodes, row by row, reading each row's zone bases
// and cells in pieces: nothing of the file is held beyond the nodes but one
// piece of cells and one zone row's bases. False when a read fails.
bool DecodeNodes(os::Handle file, const CatalogueRecord& record, std::uint64_t count,
                 float* nodes) {
  const GridGeometry& h = record.header;
  const std::int32_t zoneCount = record.zoneCount;
  const double s = std::sqrt(static_cast<double>(zoneCount));
  // The zone column of each column held: no more columns than nodes.
  const auto columns = static_cast<std::uint64_t>(h.columnCount);
  const std::uint64_t heldColumns = std::min(columns, count);
  std::vector<std::int32_t> zoneColumnOf(static_cast<std::size_t>(heldColumns));
  for (std::uint64_t col = 0; col < heldColumns; ++col) {
    zoneColumnOf[col] = GetZoneAlongAxis(s, h.columnCount, static_cast<std::int32_t>(col));
  }
  const auto wholeRow = std::minmax_element(zoneColumnOf.begin(), zoneColumnOf.end());
  std::vector<unsigned char> cells(
      static_cast<std::size_t>(std::min(heldColumns, kCellsPerPiece) * 2));
  std::vector<float> bases;
  ZoneBases zoneBases;
  std::uint64_t done = 0;
  for (std::int32_t row = 0; row < h.rowCount && done < count; ++row) {
    const std::uint64_t inRow = std::min(columns, count - done);
    const std::int32_t zoneRow = GetZoneAlongAxis(s, h.rowCount, row);
    // The row's zones lie between those of its lowest and highest zone
    // columns, since a zone number grows with its zone column.
    const auto [lowest, highest] =
        inRow == heldColumns
            ? wholeRow
            : std::minmax_element(zoneColumnOf.begin(), zoneColumnOf.begin() + inRow);
    if (!zoneBases.Read(file, record, CombineZoneAxes(zoneCount, s, *lowest, zoneRow),
                        CombineZoneAxes(zoneCount, s, *highest, zoneRow), bases)) {
      return false;
    }
    const std::int32_t firstZone = zoneBases.First();
    const std::uint64_t basesHeld = zoneBases.Held();
    // CombineZoneAxes for this zone row, its product taken once.
    const std::int64_t rowZones = static_cast<std::int64_t>(zoneRow) * TruncToInt(s);
    const std::int32_t* zoneColumns = zoneColumnOf.data();
    const float* rowBases = bases.data();
    for (std::uint64_t col = 0; col < inRow;) {
      const std::uint64_t piece = std::min(inRow - col, kCellsPerPiece);
      const std::int64_t got = os::ReadAt(
          file, cells.data(), static_cast<std::size_t>(piece * 2),
          ZonedCellOffset(h.columnCount, zoneCount, static_cast<std::int32_t>(col), row));
      if (got < 0) return false;
      const std::uint64_t cellsHeld = std::min(piece, static_cast<std::uint64_t>(got) / 2);
      float* out = nodes + done + col;
      const unsigned char* cell = cells.data();
      for (std::uint64_t i = 0; i < cellsHeld; ++i) {
        const std::int64_t combined = rowZones + zoneColumns[col + i];
        const std::int32_t zone =
            combined < zoneCount ? static_cast<std::int32_t>(combined) : zoneCount - 1;
        const auto base = static_cast<std::uint64_t>(zone - firstZone);
        out[i] =
            base < basesHeld ? DecodeZonedNode(rowBases[base], LoadI16(cell + 2 * i)) : kNoValue;
      }
      for (std::uint64_t i = cellsHeld; i < piece; ++i) out[i] = kNoValue;
      col += piece;
    }
    done += inRow;
  }
  return true;
}

}  // namespace

LoadedGrid LoadGrid(const char* dir, const CatalogueRecord& record) {
  LoadedGrid grid;
  // Discovery catalogues only usable geometry; a record of any other kind
  // has nothing to load.
  if (record.kind != kKindGridFile || !IsUsableZonedGeometry(record.header, record.zoneCount)) {
    return grid;
  }
  char path[os::kMaxPath];
  if (!os::JoinPath(dir, record.name, path, sizeof path)) return grid;
  const os::Handle file = os::OpenForReading(path);
  if (file < 0) return grid;
  struct Closer {
    os::Handle file;
    ~Closer() { os::Close(file); }
  } closer{file};
  const std::int64_t size = os::FileSize(file);
  if (size < 0) return grid;
  grid.fileBytes = static_cast<std::uint64_t>(size);
  grid.expectedBytes = ZonedFileLength(record);
  const std::uint64_t count = NodesHeld(record, std::min(grid.fileBytes, grid.expectedBytes));
  // At most 4 bytes for each of at most 2^62 nodes, and the padding: no
  // overflow.
  std::unique_ptr<float[]> nodes =
      Allocate<float>(count + kNodePadding, record, (count + kNodePadding) * sizeof(float));
  for (std::uint64_t i = count; i < count + kNodePadding; ++i) nodes[i] = kNoValue;
  try {
    if (!DecodeNodes(file, record, count, nodes.get())) return grid;
  } catch (const std::bad_alloc&) {
    // The reading buffers, each no larger than the nodes.
    throw GridMemoryError(record.name, (count + kNodePadding) * sizeof(float));
  }
  grid.nodes = std::move(nodes);
  grid.nodeCount = count;
  grid.loaded = true;
  return grid;
}

}  // namespace hovra
