#include "engine/loaded_grid.h"

#include <algorithm>
#include <cmath>

#include "common/byte_order.h"
#include "grid/grid_format.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace hovra {

namespace {

// Bytes a complete zoned file of this record holds: up to its last cell.
std::uint64_t ZonedFileLength(const GridFileRecord& record) {
  const GridHeader& h = record.header;
  return ZonedCellOffset(h.columnCount, record.zoneCount, h.columnCount, h.rowCount - 1) + 2;
}

// Reads up to `length` bytes from the start of the file; false when the
// size cannot be told or the read fails.
bool ReadLeadingBytes(os::Handle file, std::uint64_t length, std::vector<unsigned char>& bytes) {
  const std::int64_t size = os::FileSize(file);
  if (size < 0) return false;
  const std::uint64_t wanted = std::min(static_cast<std::uint64_t>(size), length);
  bytes.resize(static_cast<std::size_t>(wanted));
  const std::int64_t got = os::ReadAt(file, bytes.data(), bytes.size(), 0);
  if (got < 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace

LoadedGrid LoadGrid(const char* dir, const GridFileRecord& record) {
  LoadedGrid grid;
  const GridHeader& h = record.header;
  // Discovery catalogues only usable geometry; a record of any other kind
  // has nothing to load.
  if (record.kind != kKindGridFile || !IsUsableZonedGeometry(h, record.zoneCount)) return grid;
  char path[os::kMaxPath];
  if (!os::JoinPath(dir, record.name, path, sizeof path)) return grid;
  const os::Handle file = os::OpenExisting(path);
  if (file < 0) return grid;
  const bool read = ReadLeadingBytes(file, ZonedFileLength(record), grid.bytes);
  os::Close(file);
  if (!read) {
    grid.bytes.clear();
    return grid;
  }
  grid.zoneRoot = std::sqrt(static_cast<double>(record.zoneCount));
  grid.zoneColumnOf.resize(static_cast<std::size_t>(h.columnCount));
  for (std::int32_t col = 0; col < h.columnCount; ++col) {
    grid.zoneColumnOf[col] = GetZoneAlongAxis(grid.zoneRoot, h.columnCount, col);
  }
  grid.zoneRowOf.resize(static_cast<std::size_t>(h.rowCount));
  for (std::int32_t row = 0; row < h.rowCount; ++row) {
    grid.zoneRowOf[row] = GetZoneAlongAxis(grid.zoneRoot, h.rowCount, row);
  }
  grid.loaded = true;
  return grid;
}

void ReadLoadedWindow(const LoadedGrid& grid, const GridFileRecord& record, std::int32_t firstCol,
                      std::int32_t firstRow, float nodes[3][3]) {
  const GridHeader& h = record.header;
  const std::uint64_t size = grid.bytes.size();
  const unsigned char* bytes = grid.bytes.data();
  for (int r = 0; r < 3; ++r) {
    const std::int32_t row = firstRow + r;
    const bool rowInGrid = row >= 0 && row < h.rowCount;
    for (int c = 0; c < 3; ++c) {
      nodes[r][c] = kNoValue;
      const std::int32_t col = firstCol + c;
      if (!rowInGrid || col < 0 || col >= h.columnCount) continue;
      const std::int32_t zone = CombineZoneAxes(record.zoneCount, grid.zoneRoot,
                                                grid.zoneColumnOf[col], grid.zoneRowOf[row]);
      const std::uint64_t baseAt = ZoneBaseOffset(h.columnCount, zone);
      const std::uint64_t cellAt = ZonedCellOffset(h.columnCount, record.zoneCount, col, row);
      if (baseAt + 4 > size || cellAt + 2 > size) continue;
      nodes[r][c] = DecodeZonedNode(LoadF32(bytes + baseAt), LoadI16(bytes + cellAt));
    }
  }
}

}  // namespace hovra
