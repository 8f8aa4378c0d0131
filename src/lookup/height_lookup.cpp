#include "hovra/lookup/height_lookup.h"

#include <cmath>

#include "hovra/lookup/grid_interpolation.h"
#include "hovra/platform/names.h"

namespace hovra {

std::int32_t FindCoverGrid(const GridTable& table, float lon, float lat) {
  for (std::int32_t slot = 0; slot < kTableSlots; ++slot) {
    const CatalogueRecord& record = table.slots[slot];
    if (record.kind == kKindEmpty) continue;
    if (!WithinAxis(lon, record.header.lonOrigin, record.lonExtent)) continue;
    if (!WithinAxis(lat, record.header.latOrigin, record.latExtent)) continue;
    // The first letter settles it for nearly every grid name, without the
    // call.
    const bool builtIn = os::AsciiUpper(record.name[0]) == os::AsciiUpper(kBuiltInName[0]) &&
                         os::EqualsIgnoringCase(record.name, kBuiltInName);
    return builtIn ? -1 : slot;
  }
  return -1;
}

std::int32_t GetDirGeoHt(GridTable& table, const BuiltInModel& model, const char* dir, double lon,
                         double lat, double* height, unsigned char* kind) {
  if (height == nullptr || kind == nullptr) return -1;
  *height = 0.0;
  if (!IsInLookupRange(lon, lat)) return -1;
  lon = NormaliseLongitude(lon);
  const auto gridHeight = [&table, dir](std::int32_t slot, double x, double y, double* h) {
    return GetGridGeoHt(table, dir, slot, x, y, h);
  };
  const std::int32_t slot = AnswerPosition(table, model, lon, lat, gridHeight, height);
  CatalogueRecord& record = table.slots[slot];
  record.used = 1;
  *kind = record.kind;
  return slot;
}

}  // namespace hovra
