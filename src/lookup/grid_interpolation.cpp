/*
 * Answers a height query from one grid file through a callback that InterpolateGridAt runs once it
 * knows the node window.
 */
#include "hovra/lookup/grid_interpolation.h"

#include "hovra/format/zoned_reader.h"
#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra {

std::int32_t GetGridGeoHt(const GridTable& table, const char* dir, std::int32_t slot, double lon,
                          double lat, double* height) {
  // Tested before the table is indexed, so a slot of -1 returns 0.
  if (slot < 0 || slot >= kTableSlots) return 0;
  const CatalogueRecord& record = table.slots[slot];
  const auto readFromFile = [&record, dir](std::int32_t firstCol, std::int32_t firstRow,
                                           WindowNodes& nodes) {
    char path[os::kMaxPath];
    // A null dir or an overlong path makes the whole call return 0, on which AnswerCoveredPosition
    // turns to the built-in model.
    if (dir == nullptr || !os::JoinPath(dir, record.name, path, sizeof path)) return false;
    const os::Handle file = os::OpenForReading(path);
    if (file < 0) return false;
    ReadNodeWindow(file, record, firstCol, firstRow, nodes);
    os::Close(file);
    return true;
  };
  return InterpolateGridAt(record, lon, lat, readFromFile, height);
}

}  // namespace hovra
