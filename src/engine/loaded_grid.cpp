#include "loaded_grid.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "hovra/format/grid_format.h"
#include "hovra/format/zoned_reader.h"
#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"
#include "hovra_engine.h"

namespace hovra {

namespace {

// Cells read and decoded at a time: the buffer that a grid's reading takes
// beside its nodes.
constexpr std::uint64_t kCellsPerPiece = 1 << 18;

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

// Decodes the first `count` nodes, row by row, in pieces of at most
// kCellsPerPiece: nothing of the file is held beyond the nodes but one piece
// of cells and its zones' bases. False when a read fails.
bool DecodeNodes(os::Handle file, const CatalogueRecord& record, std::uint64_t count,
                 float* nodes) {
  const GridGeometry& h = record.header;
  // The zone column of each column held: no more columns than nodes.
  const auto columns = static_cast<std::uint64_t>(h.columnCount);
  ZonedRows rows = MakeZonedRows(h, record.zoneCount, std::min(columns, count));
  std::uint64_t done = 0;
  for (std::int32_t row = 0; row < h.rowCount && done < count; ++row) {
    const std::uint64_t inRow = std::min(columns, count - done);
    for (std::uint64_t col = 0; col < inRow; col += kCellsPerPiece) {
      const std::uint64_t piece = std::min(inRow - col, kCellsPerPiece);
      if (!ReadZonedRow(rows, file, row, col, piece, nodes + done + col)) return false;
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
  grid.expectedBytes = ZonedGridSize(record.header, record.zoneCount);
  const std::uint64_t count =
      ZonedNodesHeld(record.header, record.zoneCount, std::min(grid.fileBytes, grid.expectedBytes));
  // At most 4 bytes for each of at most 2^62 nodes, and the padding: no
  // overflow.
  std::unique_ptr<float[]> nodes =
      Allocate<float>(count + kNodePadding, record, (count + kNodePadding) * sizeof(float));
  // Lookups scattered over a large grid touch a page a window row: large
  // pages keep their translations cached. Asked before the nodes are
  // written, so that the pages are large from the first touch.
  os::AdviseLargePages(nodes.get(), static_cast<std::size_t>(count + kNodePadding) * sizeof(float));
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
