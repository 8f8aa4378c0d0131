// The engine's coverage index: which grid FindCoverGrid would pick for a
// position, found in constant time rather than by a walk over every slot.
//
// FindCoverGrid tests a record on each axis on its own (the position rounded
// to float, the record's origin and extent), and takes the first record in
// slot order that passes on both. On one axis, over the floats that a
// normalised position rounds to (longitude -180 ... 180, latitude -90 ... 90),
// the values a record passes form at most two runs of consecutive floats:
// where the offset from the origin is not negative, a run from the origin
// up; where it is negative and reaches once round the globe, a run from
// where that offset is no longer negative up. The index finds each run's ends by bisection with
// FindCoverGrid itself, on a one-record table, so that it holds exactly what
// the test decides. The ends of all runs cut each axis into intervals, each
// covered by one fixed set of records; the first record of the set that the
// longitude's and the latitude's intervals share, or -1 when that is the
// built-in record or there is none, is tabulated for every pair of
// intervals. A raster of 1/16-degree cells over each axis gives a position's
// interval at once; the few cells that an interval end cuts are resolved by
// a search over the ends inside them. Before all that, a raster of whole
// degrees over both axes gives the slot of every 1-degree cell that one
// grid answers throughout: one load for nearly every position.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"

namespace hovra {

// The ordered key of a float: keys compare as the floats do, -0 just below
// +0, so that consecutive floats have consecutive keys.
inline std::uint32_t FloatKey(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

class CoverIndex {
 public:
  // Raster cells per degree on both axes.
  static constexpr double kCellsPerDegree = 16.0;
  // Cells per degree of the raster over both axes, and what it holds for a
  // cell that more than one answer shares.
  static constexpr double kCoarsePerDegree = 1.0;
  static constexpr std::int32_t kShared = INT32_MIN;

  // One axis: the interval ends as ordered float keys, and the raster.
  struct Axis {
    double low = 0.0;                   // the axis's lowest value, -180 or -90
    std::int32_t cellCount = 0;         // raster cells, the last one ending at the highest value
    std::vector<std::uint32_t> starts;  // key of each interval's first float, ascending
    // Per raster cell: the interval that holds the whole cell, or, for a cell
    // that an interval end cuts, -1 - (the interval that holds its lowest float).
    std::vector<std::int32_t> cells;

    std::int32_t coarseCount = 0;  // cells of the 1-degree raster on this axis
    // The raster cell of a value on the axis.
    std::int32_t CellOf(float x) const { return CellAt(x, kCellsPerDegree, cellCount); }
    std::int32_t CoarseCellOf(float x) const { return CellAt(x, kCoarsePerDegree, coarseCount); }
    std::int32_t CellAt(float x, double perDegree, std::int32_t count) const {
      const double at = (static_cast<double>(x) - low) * perDegree;
      if (!(at >= 0.0)) return 0;
      if (at >= static_cast<double>(count - 1)) return count - 1;
      return static_cast<std::int32_t>(at);
    }
    // The interval of a value on the axis.
    std::int32_t IntervalOf(float x) const {
      const std::int32_t cell = cells[static_cast<std::size_t>(CellOf(x))];
      return cell >= 0 ? cell : Resolve(-1 - cell, x);
    }
    // The interval of x, searched from interval `from` on.
    std::int32_t Resolve(std::int32_t from, float x) const;
  };

  CoverIndex() = default;

  // Indexes the table, which must outlive the index unchanged.
  explicit CoverIndex(const GridTable& table);

  // FindCoverGrid(table, lon, lat) for a position whose longitude was
  // normalised into (-180, 180] and whose latitude lies in [-90, 90] before
  // rounding to float; any other position gets FindCoverGrid's own answer.
  std::int32_t Find(float lon, float lat) const {
    if (!(lon >= -180.0f && lon <= 180.0f && lat >= -90.0f && lat <= 90.0f)) {
      return FindCoverGrid(*table_, lon, lat);
    }
    const std::int32_t coarse =
        coarse_[static_cast<std::size_t>(lon_.CoarseCellOf(lon)) * lat_.coarseCount +
                static_cast<std::size_t>(lat_.CoarseCellOf(lat))];
    if (coarse != kShared) return coarse;
    return firstCover_[static_cast<std::size_t>(lon_.IntervalOf(lon)) * latIntervals_ +
                       static_cast<std::size_t>(lat_.IntervalOf(lat))];
  }

  // For the vector lookup: the two axes and the table of first covering
  // slots, [lonInterval * LatIntervals() + latInterval].
  const Axis& Longitude() const { return lon_; }
  const Axis& Latitude() const { return lat_; }
  std::size_t LatIntervals() const { return latIntervals_; }
  const std::int32_t* FirstCover() const { return firstCover_.data(); }
  // [lonCell * Latitude().coarseCount + latCell]: the slot, or kShared.
  const std::int32_t* Coarse() const { return coarse_.data(); }

 private:
  const GridTable* table_ = nullptr;  // for positions outside the axes
  Axis lon_, lat_;
  std::size_t latIntervals_ = 0;
  std::vector<std::int32_t> firstCover_;
  std::vector<std::int32_t> coarse_;
};

}  // namespace hovra
