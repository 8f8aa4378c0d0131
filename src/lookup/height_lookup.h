// The geoid height at a position: the first catalogued grid that covers it
// answers, and the built-in model answers wherever no grid can.
#pragma once

#include <cstdint>

#include "grid/grid_table.h"
#include "lookup/builtin_model.h"

namespace hovra {

// The slot of the first grid-file record, in slot order, whose area covers
// the position (degrees, both edges inside, reaching across the 180-degree
// meridian); -1 when none does or the first covering record is the
// built-in one.
std::int32_t FindCoverGrid(const GridTable& table, float lon, float lat);

// The geoid height in metres at longitude `lon` and latitude `lat`
// (degrees, |lon| <= 360, |lat| <= 90), from the grids of `table`, whose
// files lie in `dir`, or from `model`. Writes the height and the answering
// record's kind, marks that record used and returns its slot. Returns -1,
// with the height 0.0 and no mark, for a position out of range or not a
// number.
std::int32_t GetDirGeoHt(GridTable& table, const BuiltInModel& model, const char* dir, double lon,
                         double lat, double* height, unsigned char* kind);

}  // namespace hovra
