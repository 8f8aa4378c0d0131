#include "loaded_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra {

namespace {

// Bytes a complete zoned file of this record holds: up to its last cell.
std::uint64_t ZonedFileLength(const CatalogueRecord& record) {
  const GridGeometry& h = record.header;
  return ZonedCellOffset(h.columnCount, record.zoneCount, h.columnCount, h.rowCount - 1) + 2;
}

// Bytes read from the start of a file. The buffers are left uninitialised
// until read or decoded into: a grid's memory is written once.
struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  std::uint64_t size = 0;
};

// Reads up to `length` bytes from the start of the file; false when the
// size cannot be told or the read fails.
bool ReadLeadingBytes(os::Handle file, std::uint64_t length, FileBytes& bytes) {
  const std::int64_t size = os::FileSize(file);
  if (size < 0) return false;
  const std::uint64_t wanted = std::min(static_cast<std::uint64_t>(size), length);
  if (wanted > SIZE_MAX) throw std::bad_alloc();  // a 32-bit process cannot hold it
  bytes.data = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(wanted));
  const std::int64_t got = os::ReadAt(file, bytes.data.get(), static_cast<std::size_t>(wanted), 0);
  if (got < 0) return false;
  bytes.size = static_cast<std::uint64_t>(got);
  return true;
}

// How many nodes, in row order, have their cell within the file's `size`
// bytes: whole rows of columnCount + 1 cells, then the part of the next row.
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

// The held nodes' heights from the file's bytes, through the zone rule
// tabulated per column and per row.
std::unique_ptr<float[]> DecodeNodes(const CatalogueRecord& record, const FileBytes& bytes,
                                     std::uint64_t count) {
  const GridGeometry& h = record.header;
  const std::int32_t zoneCount = record.zoneCount;
  const double s = std::sqrt(static_cast<double>(zoneCount));
  std::vector<std::int32_t> zoneColumnOf(static_cast<std::size_t>(h.columnCount));
  for (std::int32_t col = 0; col < h.columnCount; ++col) {
    zoneColumnOf[col] = GetZoneAlongAxis(s, h.columnCount, col);
  }
  const std::uint64_t size = bytes.size;
  const unsigned char* data = bytes.data.get();
  if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
  auto nodes = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(count));
  float* node = nodes.get();
  const float* const end = node + count;
  for (std::int32_t row = 0; row < h.rowCount && node != end; ++row) {
    const std::int32_t zoneRow = GetZoneAlongAxis(s, h.rowCount, row);
    for (std::int32_t col = 0; col < h.columnCount && node != end; ++col, ++node) {
      const std::int32_t zone = CombineZoneAxes(zoneCount, s, zoneColumnOf[col], zoneRow);
      const std::uint64_t baseAt = ZoneBaseOffset(h.columnCount, zone);
      const std::uint64_t cellAt = ZonedCellOffset(h.columnCount, zoneCount, col, row);
      *node = baseAt + 4 <= size && cellAt + 2 <= size
                  ? DecodeZonedNode(LoadF32(data + baseAt), LoadI16(data + cellAt))
                  : kNoValue;
    }
  }
  return nodes;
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
  FileBytes bytes;
  grid.expectedBytes = ZonedFileLength(record);
  const std::int64_t size = os::FileSize(file);
  const bool read = ReadLeadingBytes(file, grid.expectedBytes, bytes);
  os::Close(file);
  if (!read) return grid;
  grid.fileBytes = size >= 0 ? static_cast<std::uint64_t>(size) : bytes.size;
  grid.nodeCount = NodesHeld(record, bytes.size);
  grid.nodes = DecodeNodes(record, bytes, grid.nodeCount);
  grid.loaded = true;
  return grid;
}

}  // namespace hovra
