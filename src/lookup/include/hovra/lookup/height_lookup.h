// The geoid height at a position: the first catalogued grid that covers it
// answers, and the built-in model answers wherever no grid can.
#pragma once

#include <cmath>
#include <cstdint>

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/builtin_model.h"

namespace hovra {

// The slot of the first grid-file record, in slot order, whose area covers
// the position (degrees, both edges inside, reaching across the 180-degree
// meridian, never beyond one turn from the origin: WithinAxis on each axis);
// -1 when none does or the first covering record is the built-in one.
std::int32_t FindCoverGrid(const GridTable& table, float lon, float lat);

// The result of GetDirGeoHtUnguarded for a lookup it leaves to GetDirGeoHt
// behind the floating-point guard.
inline constexpr std::int32_t kNeedsFloatGuard = -2;

// The offset of a position from a record's origin on one axis, as the
// coverage test takes it (both in degrees, rounded to float, the difference
// in double): a negative difference is taken once round the globe. An
// offset still negative after that lies beyond a turn from the origin, where
// the record covers nothing (a longitude origin of 350 does not reach -120,
// a latitude origin of 1e10 no latitude).
inline double CoverOffset(float x, float origin) {
  double offset = static_cast<double>(x) - static_cast<double>(origin);
  if (offset < 0.0) offset += 360.0;
  return offset;
}

// Whether a record whose origin and extent on one axis are `origin` and
// `extent` covers `x` on that axis: an offset from 0 up to the extent, both
// edges inside.
inline bool WithinAxis(float x, float origin, float extent) {
  const double offset = CoverOffset(x, origin);
  return !(offset < 0.0) && !(offset > static_cast<double>(extent));
}

// Whether a lookup takes the position: |lon| <= 360 and |lat| <= 90, neither
// a NaN.
inline bool IsInLookupRange(double lon, double lat) {
  return std::fabs(lon) <= 360.0 && std::fabs(lat) <= 90.0;
}

// Longitude into (-180, 180]: -180 becomes +180, -360 and +360 become 0.
inline double NormaliseLongitude(double lon) {
  while (lon <= -180.0) lon += 360.0;
  while (lon > 180.0) lon -= 360.0;
  return lon;
}

// AnswerPosition for a host that found the covering slot itself (the batch
// engine, through an index): `coverSlot` is what FindCoverGrid gives for the
// position rounded to float.
template <typename GridHeight>
std::int32_t AnswerCoveredPosition(const GridTable& table, const BuiltInModel& model,
                                   std::int32_t coverSlot, double lon, double lat,
                                   GridHeight&& gridHeight, double* height) {
  std::int32_t slot = coverSlot;
  if (slot < 0 || gridHeight(slot, lon, lat, height) == 0) {
    *height = GetBuiltInGeoHt(model, lon, lat);
    slot = table.builtInIndex;
  }
  return slot;
}

// The answer to a lookup in range with the longitude normalised: the first
// covering grid, through `gridHeight(slot, lon, lat, height)` (1 with the
// height written, or 0, as GetGridGeoHt), or else the built-in model. Writes
// the height and returns the answering slot; marks nothing. GetDirGeoHt and
// every other host of the lookup answer through here.
template <typename GridHeight>
std::int32_t AnswerPosition(const GridTable& table, const BuiltInModel& model, double lon,
                            double lat, GridHeight&& gridHeight, double* height) {
  return AnswerCoveredPosition(
      table, model, FindCoverGrid(table, static_cast<float>(lon), static_cast<float>(lat)), lon,
      lat, gridHeight, height);
}

// The geoid height in metres at longitude `lon` and latitude `lat`
// (degrees, |lon| <= 360, |lat| <= 90), from the grids of `table`, whose
// files lie in `dir`, or from `model`. Writes the height and the answering
// record's kind, marks that record used and returns its slot. Returns -1,
// with the height 0.0 and no mark, for a position out of range or not a
// number.
std::int32_t GetDirGeoHt(GridTable& table, const BuiltInModel& model, const char* dir, double lon,
                         double lat, double* height, unsigned char* kind);

// GetDirGeoHt for the lookups whose arithmetic raises no invalid-operation,
// divide-by-zero, overflow, underflow or denormal exception, so that a host's
// exceptions need not be masked for them: positions out of range or not a
// number (told from their bits, before any arithmetic), and positions the
// built-in model answers. Those it answers exactly as GetDirGeoHt does. It
// returns kNeedsFloatGuard, having written and marked nothing, where a
// coordinate is nonzero and below 2^-64 in magnitude, where a record the
// coverage search reaches has an origin or extent that is not a finite,
// normal or zero float, and where a grid covers the position. Rounding may
// raise the inexact flag, as any arithmetic does.
std::int32_t GetDirGeoHtUnguarded(GridTable& table, const BuiltInModel& model, double lon,
                                  double lat, double* height, unsigned char* kind) noexcept;

}  // namespace hovra
