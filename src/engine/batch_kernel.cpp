// The vector lookup, compiled once for each instruction set that Highway
// targets (foreach_target.h includes this file again for each), with the
// dispatch at the end.
//
// Each step is the one that GetNodeWindow, InterpolateWindow and
// InterpolateGridAt take for one position (for the bilinear and bicubic
// kinds, GetCellAlong, BilinearGridAt and BicubicGridAt), written lane-wise
// on doubles:
// the same IEEE additions, multiplications and divisions in the same order
// (the build turns contraction off, and nothing here asks for a fused
// multiply-add or a reciprocal), the same conversions. Integer steps are
// exact in doubles: every integer they hold lies below 2^53, and a
// truncation or a clamp gives the integer that TruncToInt and the window's
// tests give. A conversion to float rounds as static_cast<float> does on
// every target wherever the lane's value lies within float's range; a lane
// that would overflow is left to the one-position lookup, whatever its
// conversion gave (Highway's one-lane target saturates instead of
// overflowing).
#include "batch_kernel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "hovra/engine/batch_targets.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/records.h"
#include "hovra/format/zoned_reader.h"
#include "loaded_grid.h"

// The lanes hold a window's nodes as n[row][col], each of its rows read as
// one vector row of a loaded grid's nodes: three or four nodes of four.
static_assert(hovra::kWindowSize == 3, "the quadratic lanes read 3 x 3 nodes");
static_assert(hovra::kVectorRowNodes == 4, "ReadNodes reads each row of a window as four floats");

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch_kernel.cpp"
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hovra {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DF = hn::Rebind<float, D>;
using DI = hn::Rebind<std::int32_t, D>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

// A window along one axis: GetNodeWindow lane by lane. `x` is the position
// on the axis, `rounded` the same rounded to float (the coverage test's
// view). Gives the 0-based first node and the fraction (a float, held as a
// double).
struct AxisWindow {
  V firstNode;
  V fraction;
};

// The offset of the position from the origin, as GetNodeWindow and
// GetCellAlong take it.
HWY_INLINE V OffsetAlong(V x, V rounded, V origin, V last) {
  const D d;
  V offset = hn::Sub(x, origin);
  // A negative offset: on the origin edge when only the rounding to float
  // put the position there, else once round the globe.
  const M onEdge = hn::Ge(hn::Sub(rounded, origin), hn::Zero(d));
  const V negative = hn::IfThenZeroElse(onEdge, hn::Add(offset, hn::Set(d, 360.0)));
  offset = hn::IfThenElse(hn::Lt(offset, hn::Zero(d)), negative, offset);
  // The offset is finite (so are the position, the origin and the spacing,
  // which is positive), which makes minima and maxima the tests they stand
  // for.
  return hn::Min(offset, last);
}

HWY_INLINE AxisWindow WindowAlong(V x, V rounded, V origin, V spacing, V last, V count) {
  const D d;
  const DF df;
  const V offset = OffsetAlong(x, rounded, origin, last);
  // The node before the window's first, first - 1: TruncToInt(offset /
  // spacing, -3, INT32_MAX - 3), moved back to count - 3 when the window
  // would pass the last node and on to -3 at most. Adding zero makes the
  // truncation of a quotient in (-1, 0] the integer's +0.
  const V one = hn::Set(d, 1.0);
  const V truncated = hn::Add(hn::Trunc(hn::Div(offset, spacing)), hn::Zero(d));
  const V before = hn::Max(hn::Min(truncated, hn::Sub(count, hn::Set(d, 3.0))), hn::Set(d, -3.0));
  const V t = hn::Div(hn::Sub(offset, hn::Mul(before, spacing)), spacing);
  const V fraction = hn::PromoteTo(d, hn::DemoteTo(df, t));
  // The slide when the first node, before + 1, is at least 2.
  const M slide = hn::And(hn::Lt(t, hn::Set(d, 0.5)), hn::Ge(before, one));
  const V slid = hn::PromoteTo(d, hn::DemoteTo(df, hn::Add(fraction, one)));
  return AxisWindow{hn::IfThenElse(slide, hn::Sub(before, one), before),
                    hn::IfThenElse(slide, slid, fraction)};
}

// GetCellAlong lane by lane: the node at or before the position (0-based)
// and the fraction beyond it, a double. TruncToInt's clamp to 0 ... count - 1
// is a maximum and a minimum of the truncated quotient.
HWY_INLINE AxisWindow CellAlong(V x, V rounded, V origin, V spacing, V last, V count) {
  const D d;
  const V q = hn::Add(hn::Div(OffsetAlong(x, rounded, origin, last), spacing), hn::Zero(d));
  const V node = hn::Min(hn::Max(hn::Trunc(q), hn::Zero(d)), hn::Sub(count, hn::Set(d, 1.0)));
  return AxisWindow{node, hn::Sub(q, node)};
}

// detail::Quadratic: ((((t - 1) * d2) * 0.5 + d1) * t) + y0.
HWY_INLINE V Quadratic(V t, V y0, V y1, V y2) {
  const D d;
  const V d1 = hn::Sub(y1, y0);
  const V d2 = hn::Sub(hn::Sub(y2, y1), d1);
  const V inner = hn::Add(hn::Mul(hn::Mul(hn::Sub(t, hn::Set(d, 1.0)), d2), hn::Set(d, 0.5)), d1);
  return hn::Add(hn::Mul(inner, t), y0);
}

// A row's quadratic rounded to float; `ok` loses the lanes where the
// rounding would overflow or the row would read as missing. What an
// overflowing lane rounds to (infinity, or on the one-lane target the
// largest float) is never used.
HWY_INLINE V RowValue(V tx, V y0, V y1, V y2, M& ok) {
  const D d;
  const DF df;
  const V row = Quadratic(tx, y0, y1, y2);
  ok = hn::And(ok, hn::Le(hn::Abs(row), hn::Set(d, static_cast<double>(FLT_MAX))));
  const V rounded = hn::PromoteTo(d, hn::DemoteTo(df, row));
  ok = hn::And(ok, hn::Ne(rounded, hn::Set(d, static_cast<double>(kNoValue))));
  return rounded;
}

// Positions looked up together: a pass over them for the coverage index,
// then the windows a few vectors ahead of the nodes and their quadratics.
// Each step is short enough for the processor to overlap consecutive
// vectors' latencies (two divisions an axis, the index's gathers, the
// nodes' loads). A multiple of every target's lane count.
constexpr std::size_t kChunk = 256;

struct ChunkState {
  HWY_ALIGN double lon[kChunk];         // normalised; 0 out of range
  HWY_ALIGN double lat[kChunk];         // 0 out of range
  HWY_ALIGN double lonRounded[kChunk];  // the same rounded to float
  HWY_ALIGN double latRounded[kChunk];
  HWY_ALIGN double cover[kChunk];  // FindCoverGrid's slot; -1 out of range
  HWY_ALIGN double slot[kChunk];   // the lane's grid slot, or kLeftToScalar
  HWY_ALIGN double tx[kChunk];     // the windows' fractions
  HWY_ALIGN double ty[kChunk];
  HWY_ALIGN std::int32_t first[kChunk];  // the windows' first node; 0 where not answered
  // Per vector: the slot of the one grid that holds all its lanes, kSeveral
  // when they lie in different grids, -1 when no lane is for a grid.
  std::int32_t grid[kChunk];
};

constexpr std::int32_t kSeveral = kTableSlots;

// Pass 1: IsInLookupRange, NormaliseLongitude and the coverage index.
HWY_INLINE void CoverLanes(const CoverIndex& index, const double* lonIn, const double* latIn,
                           std::size_t stride, ChunkState& c, std::size_t at) {
  const D d;
  const DF df;
  const DI di;
  V lon, lat;
  if (stride == 2) {
    hn::LoadInterleaved2(d, lonIn + 2 * at, lon, lat);
  } else {
    lon = hn::LoadU(d, lonIn + at);
    lat = hn::LoadU(d, latIn + at);
  }
  // One step either way normalises any longitude in range. Lanes out of
  // range read position (0, 0) from here on.
  const M inRange =
      hn::And(hn::Le(hn::Abs(lon), hn::Set(d, 360.0)), hn::Le(hn::Abs(lat), hn::Set(d, 90.0)));
  lon = hn::IfThenElseZero(inRange, lon);
  lat = hn::IfThenElseZero(inRange, lat);
  lon = hn::IfThenElse(hn::Le(lon, hn::Set(d, -180.0)), hn::Add(lon, hn::Set(d, 360.0)), lon);
  lon = hn::IfThenElse(hn::Gt(lon, hn::Set(d, 180.0)), hn::Sub(lon, hn::Set(d, 360.0)), lon);
  hn::Store(lon, d, c.lon + at);
  hn::Store(lat, d, c.lat + at);
  const V lonRounded = hn::PromoteTo(d, hn::DemoteTo(df, lon));
  const V latRounded = hn::PromoteTo(d, hn::DemoteTo(df, lat));
  hn::Store(lonRounded, d, c.lonRounded + at);
  hn::Store(latRounded, d, c.latRounded + at);
  // CoverIndex::Find: the 1-degree raster (Axis::CoarseCellOf), else the
  // fine raster of each axis (Axis::CellOf), its interval, and the first
  // covering slot of the pair.
  const auto cellOf = [&d](const CoverIndex::Axis& axis, V rounded, double perDegree,
                           std::int32_t count) {
    // Finite (a lane out of range reads 0), so clamped by a maximum and a
    // minimum.
    const V cell = hn::Mul(hn::Sub(rounded, hn::Set(d, axis.low)), hn::Set(d, perDegree));
    const V lastCell = hn::Set(d, static_cast<double>(count - 1));
    return hn::Trunc(hn::Min(hn::Max(cell, hn::Zero(d)), lastCell));
  };
  const CoverIndex::Axis& lonAxis = index.Longitude();
  const CoverIndex::Axis& latAxis = index.Latitude();
  const V coarseAt = hn::Add(
      hn::Mul(cellOf(lonAxis, lonRounded, CoverIndex::kCoarsePerDegree, lonAxis.coarseCount),
              hn::Set(d, static_cast<double>(latAxis.coarseCount))),
      cellOf(latAxis, latRounded, CoverIndex::kCoarsePerDegree, latAxis.coarseCount));
  V cover = hn::PromoteTo(d, hn::GatherIndex(di, index.Coarse(), hn::DemoteTo(di, coarseAt)));
  const M shared = hn::Eq(cover, hn::Set(d, static_cast<double>(CoverIndex::kShared)));
  if (HWY_LIKELY(hn::AllFalse(d, shared))) {
    hn::Store(hn::IfThenElse(inRange, cover, hn::Set(d, -1.0)), d, c.cover + at);
    return;
  }
  V lonInterval = hn::PromoteTo(
      d, hn::GatherIndex(di, lonAxis.cells.data(),
                         hn::DemoteTo(di, cellOf(lonAxis, lonRounded, CoverIndex::kCellsPerDegree,
                                                 lonAxis.cellCount))));
  V latInterval = hn::PromoteTo(
      d, hn::GatherIndex(di, latAxis.cells.data(),
                         hn::DemoteTo(di, cellOf(latAxis, latRounded, CoverIndex::kCellsPerDegree,
                                                 latAxis.cellCount))));
  const M cut = hn::Or(hn::Lt(lonInterval, hn::Zero(d)), hn::Lt(latInterval, hn::Zero(d)));
  if (HWY_UNLIKELY(!hn::AllFalse(d, cut))) {
    // Cells that an interval end cuts: the search inside them, lane by lane.
    HWY_ALIGN double lonAt[hn::MaxLanes(d)], latAt[hn::MaxLanes(d)];
    HWY_ALIGN double lonOf[hn::MaxLanes(d)], latOf[hn::MaxLanes(d)];
    hn::Store(lonRounded, d, lonAt);
    hn::Store(latRounded, d, latAt);
    hn::Store(lonInterval, d, lonOf);
    hn::Store(latInterval, d, latOf);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      if (lonOf[i] < 0) {
        lonOf[i] =
            lonAxis.Resolve(-1 - static_cast<std::int32_t>(lonOf[i]), static_cast<float>(lonAt[i]));
      }
      if (latOf[i] < 0) {
        latOf[i] =
            latAxis.Resolve(-1 - static_cast<std::int32_t>(latOf[i]), static_cast<float>(latAt[i]));
      }
    }
    lonInterval = hn::Load(d, lonOf);
    latInterval = hn::Load(d, latOf);
  }
  const V pair = hn::Add(
      hn::Mul(lonInterval, hn::Set(d, static_cast<double>(index.LatIntervals()))), latInterval);
  const V fine = hn::PromoteTo(d, hn::GatherIndex(di, index.FirstCover(), hn::DemoteTo(di, pair)));
  cover = hn::IfThenElse(shared, fine, cover);
  hn::Store(hn::IfThenElse(inRange, cover, hn::Set(d, -1.0)), d, c.cover + at);
}

// What the windows need of the grids of a vector's lanes.
struct LaneGrids {
  V lonOrigin, lonSpacing, lonLast, columns;
  V latOrigin, latSpacing, latLast, rows;
  V nodeCount;
};

// Grids of fewer nodes (16 MiB of floats) stay in the processor's caches
// once read: asking for their rows ahead costs more than it saves.
constexpr double kPrefetchNodes = 4.0 * 1024 * 1024;

// Positions between the window whose rows are asked for and the window
// being read: enough for the rows to arrive, few enough for them to stay in
// the first-level cache.
constexpr std::size_t kPrefetchAhead = 32;

// Asks for the `kRows` rows of the windows of a vector of one grid, which
// pass 3 reads: over a large grid each row lies on a cache line and a page
// of its own, which the loads of pass 3 would otherwise wait for one vector
// at a time. Asked for some vectors ahead, the misses overlap each other
// and the arithmetic.
template <std::size_t kRows>
HWY_INLINE void PrefetchRows(const VectorContext& context, const ChunkState& c, std::size_t at,
                             std::size_t vector) {
  const D d;
  if (c.grid[vector] < 0 || c.grid[vector] == kSeveral) return;
  const VectorGrid& grid = context.grids[c.grid[vector]];
  if (grid.nodeCount < kPrefetchNodes) return;
  // Each row's first and last node, without a test: one line or two. A lane
  // not answered asks for the rows from node 0, which costs a prefetch, as
  // the tests would; the addresses are computed as integers, since a
  // prefetch reads nothing and never faults.
  const auto nodes = reinterpret_cast<std::uintptr_t>(grid.nodes);
  const std::uintptr_t rowBytes = grid.columnStride * sizeof(float);
  constexpr std::uintptr_t kLastNode = (kVectorRowNodes - 1) * sizeof(float);
  for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
    std::uintptr_t row = nodes + static_cast<std::uintptr_t>(c.first[at + i]) * sizeof(float);
    for (std::size_t r = 0; r < kRows; ++r, row += rowBytes) {
      hwy::Prefetch(reinterpret_cast<const float*>(row));
      hwy::Prefetch(reinterpret_cast<const float*>(row + kLastNode));
    }
  }
}

// Pass 2: the windows along both axes, and ReadLoadedWindow's common case:
// the whole window inside the grid and within the nodes held. Nearly every
// vector lies in one grid, whose values are broadcast; a vector across
// grids gathers each lane's. Lanes whose grid holds no nodes for the vector
// lookup (the built-in model, a grid not loaded or too short) are left to the
// one-position lookup.
template <Interpolation kKind>
HWY_INLINE void WindowLanes(const VectorContext& context, ChunkState& c, std::size_t at,
                            std::size_t vector) {
  const D d;
  const DI di;
  const V cover = hn::Load(d, c.cover + at);
  const double firstSlot = c.cover[at];
  LaneGrids g;
  M ok;
  if (HWY_LIKELY(firstSlot >= 0.0 &&
                 context.grids[static_cast<std::size_t>(firstSlot)].nodes != nullptr &&
                 hn::AllTrue(d, hn::Eq(cover, hn::Set(d, firstSlot))))) {
    const VectorGrid& grid = context.grids[static_cast<std::size_t>(firstSlot)];
    g = LaneGrids{
        hn::Set(d, grid.lonOrigin), hn::Set(d, grid.lonSpacing), hn::Set(d, grid.lonLast),
        hn::Set(d, grid.columns),   hn::Set(d, grid.latOrigin),  hn::Set(d, grid.latSpacing),
        hn::Set(d, grid.latLast),   hn::Set(d, grid.rows),       hn::Set(d, grid.nodeCount)};
    ok = hn::Eq(cover, cover);
    c.grid[vector] = static_cast<std::int32_t>(firstSlot);
  } else {
    const VectorColumns& t = *context.columns;
    const hn::RebindToSigned<D> di64;
    const auto index = hn::PromoteTo(
        di64, hn::DemoteTo(di, hn::IfThenElseZero(hn::Ge(cover, hn::Zero(d)), cover)));
    g = LaneGrids{hn::GatherIndex(d, t.lonOrigin, index), hn::GatherIndex(d, t.lonSpacing, index),
                  hn::GatherIndex(d, t.lonLast, index),   hn::GatherIndex(d, t.columns, index),
                  hn::GatherIndex(d, t.latOrigin, index), hn::GatherIndex(d, t.latSpacing, index),
                  hn::GatherIndex(d, t.latLast, index),   hn::GatherIndex(d, t.rows, index),
                  hn::GatherIndex(d, t.nodeCount, index)};
    // A slot whose grid the vector lookup takes has nodes counted there.
    ok = hn::And(hn::Ge(cover, hn::Zero(d)), hn::Gt(g.nodeCount, hn::Zero(d)));
    if (hn::AllFalse(d, ok)) {
      c.grid[vector] = -1;
      return;
    }
    c.grid[vector] = kSeveral;
  }
  const V lon = hn::Load(d, c.lon + at);
  const V lat = hn::Load(d, c.lat + at);
  const V lonRounded = hn::Load(d, c.lonRounded + at);
  const V latRounded = hn::Load(d, c.latRounded + at);
  // The window's first node on each axis (the node `before` the window's
  // reference node) and the nodes it spans `beyond` that one: 3 x 3 from
  // the quadratic window's first node, 2 x 2 from the cell's node, 4 x 4
  // from the node before it. The last row is read as a whole row of four
  // nodes (the nodes are padded by one).
  constexpr double kBefore = kKind == Interpolation::kBicubic ? 1.0 : 0.0;
  constexpr double kBeyond = kKind == Interpolation::kBilinear ? 1.0 : 2.0;
  constexpr double kLastRead = kKind == Interpolation::kQuadratic ? 2.0 : 3.0;
  AxisWindow cols, rows;
  if constexpr (kKind == Interpolation::kQuadratic) {
    cols = WindowAlong(lon, lonRounded, g.lonOrigin, g.lonSpacing, g.lonLast, g.columns);
    rows = WindowAlong(lat, latRounded, g.latOrigin, g.latSpacing, g.latLast, g.rows);
  } else {
    cols = CellAlong(lon, lonRounded, g.lonOrigin, g.lonSpacing, g.lonLast, g.columns);
    rows = CellAlong(lat, latRounded, g.latOrigin, g.latSpacing, g.latLast, g.rows);
  }
  const V back = hn::Set(d, kBefore), ahead = hn::Set(d, kBeyond);
  ok = hn::And(
      ok, hn::And(hn::Ge(cols.firstNode, back), hn::Lt(hn::Add(cols.firstNode, ahead), g.columns)));
  ok = hn::And(
      ok, hn::And(hn::Ge(rows.firstNode, back), hn::Lt(hn::Add(rows.firstNode, ahead), g.rows)));
  V firstCol = cols.firstNode, firstRow = rows.firstNode;
  if constexpr (kBefore != 0.0) {
    firstCol = hn::Sub(firstCol, back);
    firstRow = hn::Sub(firstRow, back);
  }
  const V first = hn::Add(hn::Mul(firstRow, g.columns), firstCol);
  const V span = hn::Add(hn::Mul(hn::Set(d, kBefore + kBeyond), g.columns), hn::Set(d, kLastRead));
  ok = hn::And(ok, hn::Lt(hn::Add(first, span), g.nodeCount));
  hn::Store(hn::DemoteTo(di, hn::IfThenElseZero(ok, first)), di, c.first + at);
  hn::Store(cols.fraction, d, c.tx + at);
  hn::Store(rows.fraction, d, c.ty + at);
  hn::Store(hn::IfThenElse(ok, cover, hn::Set(d, static_cast<double>(kLeftToScalar))), d,
            c.slot + at);
  PrefetchRows<static_cast<std::size_t>(kBefore + kBeyond) + 1>(context, c, at, vector);
}

// The nodes of each lane's window as doubles: n[R][C] is node (first + C) of
// the window's row R, for kRows rows of kCols nodes (at most four). A lane
// that no grid answers reads missing values or, in a vector of one grid,
// that grid's first nodes. A template, so that only the way of the target's
// lane count is compiled for it.
template <std::size_t kRows, std::size_t kCols, class DD>
HWY_INLINE void ReadNodes(DD d, const VectorContext& context, const ChunkState& c, std::size_t at,
                          std::size_t vector, V (&n)[kRows][kCols]) {
  static_assert(kCols <= kVectorRowNodes);
  const hn::Rebind<float, DD> df;
  const hn::Rebind<std::int32_t, DD> di;
  if constexpr (hn::MaxLanes(d) >= 8) {
    if (HWY_LIKELY(c.grid[vector] != kSeveral)) {
      // Wide vectors of one grid: each node a gather from it.
      const VectorGrid& grid = context.grids[c.grid[vector]];
      const float* nodes = grid.nodes;
      const auto columns = hn::Set(di, static_cast<std::int32_t>(grid.columnStride));
      auto row = hn::Load(di, c.first + at);
      for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t k = 0; k < kCols; ++k) {
          n[r][k] = hn::PromoteTo(d, hn::GatherIndex(df, nodes + k, row));
        }
        row = hn::Add(row, columns);
      }
      return;
    }
  }
  // Where each lane's window starts, and its rows' distance.
  static constexpr float kNothing[kVectorRowNodes] = {kNoValue, kNoValue, kNoValue, kNoValue};
  const float* from[hn::MaxLanes(d)];
  std::size_t columns[hn::MaxLanes(d)];
  if (HWY_LIKELY(c.grid[vector] != kSeveral)) {
    const VectorGrid& grid = context.grids[c.grid[vector]];
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      from[i] = grid.nodes + c.first[at + i];
      columns[i] = grid.columnStride;
    }
  } else {
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      const double slot = c.slot[at + i];
      from[i] = kNothing;
      columns[i] = 0;
      if (slot >= 0.0) {
        const VectorGrid& grid = context.grids[static_cast<std::size_t>(slot)];
        from[i] = grid.nodes + static_cast<std::size_t>(c.first[at + i]);
        columns[i] = grid.columnStride;
      }
    }
  }
#if HWY_TARGET != HWY_SCALAR  // which lacks the shuffles
  if constexpr (hn::MaxLanes(d) == 4 && hn::MaxLanes(df) * sizeof(float) == 16) {
    // Four lanes: each lane's row of four nodes (the window's and more; the
    // nodes are padded) loaded as one vector, the four turned into a vector
    // per node.
    for (std::size_t r = 0; r < kRows; ++r) {
      const auto a = hn::LoadU(df, from[0] + r * columns[0]);
      const auto b = hn::LoadU(df, from[1] + r * columns[1]);
      const auto e = hn::LoadU(df, from[2] + r * columns[2]);
      const auto f = hn::LoadU(df, from[3] + r * columns[3]);
      const auto ab01 = hn::InterleaveLower(df, a, b), ef01 = hn::InterleaveLower(df, e, f);
      const auto ab23 = hn::InterleaveUpper(df, a, b), ef23 = hn::InterleaveUpper(df, e, f);
      n[r][0] = hn::PromoteTo(d, hn::ConcatLowerLower(df, ef01, ab01));
      if constexpr (kCols > 1) n[r][1] = hn::PromoteTo(d, hn::ConcatUpperUpper(df, ef01, ab01));
      if constexpr (kCols > 2) n[r][2] = hn::PromoteTo(d, hn::ConcatLowerLower(df, ef23, ab23));
      if constexpr (kCols > 3) n[r][3] = hn::PromoteTo(d, hn::ConcatUpperUpper(df, ef23, ab23));
    }
    return;
  }
#endif
  {
    // Each lane's rows of four floats, then turned into a vector per node.
    HWY_ALIGN float rows[kRows][kVectorRowNodes * hn::MaxLanes(d)];
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      constexpr std::size_t kRowBytes = kVectorRowNodes * sizeof(float);
      for (std::size_t r = 0; r < kRows; ++r) {
        std::memcpy(rows[r] + kVectorRowNodes * i, from[i] + r * columns[i], kRowBytes);
      }
    }
    for (std::size_t r = 0; r < kRows; ++r) {
      hn::Vec<decltype(df)> f[kVectorRowNodes];
      hn::LoadInterleaved4(df, rows[r], f[0], f[1], f[2], f[3]);
      for (std::size_t k = 0; k < kCols; ++k) n[r][k] = hn::PromoteTo(d, f[k]);
    }
  }
}

// Writes the answers of a vector from position `at` on: the lanes of `ok`
// with their height and slot, the others with slot kLeftToScalar. Gives the
// number of the others.
HWY_INLINE std::size_t StoreAnswers(const VectorAnswers& out, std::size_t at, V height, V slot,
                                    M ok) {
  const D d;
  const DI di;
  const V slots = hn::IfThenElse(ok, slot, hn::Set(d, static_cast<double>(kLeftToScalar)));
  if (out.answers == nullptr) {
    hn::StoreU(height, d, out.height + at);
    hn::StoreU(hn::DemoteTo(di, slots), di, out.slot + at);
  } else {
    // Each answer as two 64-bit halves: the height, and the slot in the low
    // 32 bits (the integer that the double 2^52 + 2^51 + slot holds there)
    // with the kind above it and zero padding.
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof(EngineAnswer) == 16 && offsetof(EngineAnswer, slot) == 8 &&
                  offsetof(EngineAnswer, kind) == 12);
    const hn::RebindToUnsigned<D> du;
    const auto low = hn::And(hn::BitCast(du, hn::Add(slots, hn::Set(d, 0x1.8p52))),
                             hn::Set(du, std::uint64_t{0xFFFFFFFF}));
    const auto packed = hn::Or(low, hn::Set(du, std::uint64_t{kKindGridFile} << 32));
    hn::StoreInterleaved2(height, hn::BitCast(d, packed), d,
                          reinterpret_cast<double*>(out.answers + at));
  }
  return hn::Lanes(d) - hn::CountTrue(d, ok);
}

// Whether every node of the lanes' windows is present.
template <std::size_t kRows, std::size_t kCols>
HWY_INLINE M AllPresent(const V (&n)[kRows][kCols]) {
  const D d;
  const V missing = hn::Set(d, static_cast<double>(kNoValue));
  // Each row's nodes together, then the rows.
  M present = hn::Ne(n[0][0], missing);
  for (std::size_t k = 1; k < kCols; ++k) present = hn::And(present, hn::Ne(n[0][k], missing));
  for (std::size_t r = 1; r < kRows; ++r) {
    M row = hn::Ne(n[r][0], missing);
    for (std::size_t k = 1; k < kCols; ++k) row = hn::And(row, hn::Ne(n[r][k], missing));
    present = hn::And(present, row);
  }
  return present;
}

// KeysWeights lane by lane.
HWY_INLINE void KeysWeightLanes(V t, V (&w)[4]) {
  const D d;
  const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
  w[0] = hn::Mul(hn::Sub(hn::Mul(hn::Add(hn::Mul(hn::Set(d, -0.5), t), one), t), half), t);
  w[1] =
      hn::Add(hn::Mul(hn::Mul(hn::Sub(hn::Mul(hn::Set(d, 1.5), t), hn::Set(d, 2.5)), t), t), one);
  w[2] =
      hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Set(d, -1.5), t), hn::Set(d, 2.0)), t), half), t);
  w[3] = hn::Mul(hn::Mul(hn::Sub(hn::Mul(half, t), half), t), t);
}

// Convolve4 lane by lane.
HWY_INLINE V Convolve4Lanes(const V (&w)[4], V y0, V y1, V y2, V y3) {
  return hn::Add(hn::Add(hn::Add(hn::Mul(y0, w[0]), hn::Mul(y1, w[1])), hn::Mul(y2, w[2])),
                 hn::Mul(y3, w[3]));
}

// Pass 3: the window's nodes and the engine's interpolation without missing
// nodes, and the test of the height that InterpolateGridAt and GridAnswer
// make. Quadratic: InterpolateWindow's three rows along longitude, each
// rounded to float, then along latitude. Bilinear: BilinearOf's sum of four.
// Bicubic: BicubicGridAt's four rows along longitude, then along latitude.
template <Interpolation kKind>
HWY_INLINE std::size_t InterpolateLanes(const VectorContext& context, const ChunkState& c,
                                        std::size_t at, std::size_t vector,
                                        const VectorAnswers& out) {
  const D d;
  if (c.grid[vector] < 0) {
    return StoreAnswers(out, at, hn::Zero(d), hn::Zero(d), hn::FirstN(d, 0));
  }
  const V slot = hn::Load(d, c.slot + at);
  M ok = hn::Ne(slot, hn::Set(d, static_cast<double>(kLeftToScalar)));
  const V tx = hn::Load(d, c.tx + at);
  const V ty = hn::Load(d, c.ty + at);
  V height;
  if constexpr (kKind == Interpolation::kQuadratic) {
    V n[3][3];
    ReadNodes(d, context, c, at, vector, n);
    ok = hn::And(ok, AllPresent(n));
    const V row0 = RowValue(tx, n[0][0], n[0][1], n[0][2], ok);
    const V row1 = RowValue(tx, n[1][0], n[1][1], n[1][2], ok);
    const V row2 = RowValue(tx, n[2][0], n[2][1], n[2][2], ok);
    height = Quadratic(ty, row0, row1, row2);
  } else if constexpr (kKind == Interpolation::kBilinear) {
    V n[2][2];
    ReadNodes(d, context, c, at, vector, n);
    ok = hn::And(ok, AllPresent(n));
    const V one = hn::Set(d, 1.0);
    const V wa = hn::Mul(hn::Sub(one, tx), hn::Sub(one, ty));
    const V wb = hn::Mul(tx, hn::Sub(one, ty));
    const V wc = hn::Mul(hn::Sub(one, tx), ty);
    const V wd = hn::Mul(tx, ty);
    height =
        hn::Add(hn::Add(hn::Add(hn::Mul(n[0][0], wa), hn::Mul(n[0][1], wb)), hn::Mul(n[1][0], wc)),
                hn::Mul(n[1][1], wd));
  } else {
    V n[4][4];
    ReadNodes(d, context, c, at, vector, n);
    ok = hn::And(ok, AllPresent(n));
    V wx[4], wy[4];
    KeysWeightLanes(tx, wx);
    KeysWeightLanes(ty, wy);
    height = Convolve4Lanes(wy, Convolve4Lanes(wx, n[0][0], n[0][1], n[0][2], n[0][3]),
                            Convolve4Lanes(wx, n[1][0], n[1][1], n[1][2], n[1][3]),
                            Convolve4Lanes(wx, n[2][0], n[2][1], n[2][2], n[2][3]),
                            Convolve4Lanes(wx, n[3][0], n[3][1], n[3][2], n[3][3]));
  }
  // A height equal to the missing value or not finite is no answer of the
  // grid.
  const V missing = hn::Set(d, static_cast<double>(kNoValue));
  ok = hn::And(ok, hn::And(hn::Ne(height, missing), hn::IsFinite(height)));
  return StoreAnswers(out, at, height, slot, ok);
}

// A whole chunk, `count` a multiple of the lane count; gives the number of
// positions left.
template <Interpolation kKind>
std::size_t LookupChunkOf(const VectorContext& context, const double* lon, const double* lat,
                          std::size_t stride, std::size_t count, const VectorAnswers& out,
                          ChunkState& c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t at = 0; at < count; at += lanes) {
    CoverLanes(*context.index, lon, lat, stride, c, at);
  }
  // The windows of the vectors kPrefetchAhead positions on are found (and
  // their rows asked for) while a vector's nodes are read, so that the rows'
  // loads overlap the arithmetic.
  const std::size_t vectors = count / lanes;
  const std::size_t ahead = std::min(std::max<std::size_t>(kPrefetchAhead / lanes, 1), vectors);
  for (std::size_t v = 0; v < ahead; ++v) WindowLanes<kKind>(context, c, v * lanes, v);
  std::size_t left = 0;
  for (std::size_t v = 0; v < vectors; ++v) {
    if (v + ahead < vectors) WindowLanes<kKind>(context, c, (v + ahead) * lanes, v + ahead);
    left += InterpolateLanes<kKind>(context, c, v * lanes, v, out);
  }
  return left;
}

std::size_t LookupChunk(const VectorContext& context, const double* lon, const double* lat,
                        std::size_t stride, std::size_t count, const VectorAnswers& out,
                        ChunkState& c) {
  switch (context.interpolation) {
    case Interpolation::kBilinear:
      return LookupChunkOf<Interpolation::kBilinear>(context, lon, lat, stride, count, out, c);
    case Interpolation::kBicubic:
      return LookupChunkOf<Interpolation::kBicubic>(context, lon, lat, stride, count, out, c);
    case Interpolation::kQuadratic:
      break;
  }
  return LookupChunkOf<Interpolation::kQuadratic>(context, lon, lat, stride, count, out, c);
}

// The same answers from position `from` on.
VectorAnswers From(const VectorAnswers& out, std::size_t from) {
  if (out.answers != nullptr) return VectorAnswers{nullptr, nullptr, out.answers + from};
  return VectorAnswers{out.height + from, out.slot + from, nullptr};
}

}  // namespace

std::size_t LookupVectorKernel(const VectorContext* context, const double* lon, const double* lat,
                               std::size_t stride, std::size_t count, const VectorAnswers* out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  ChunkState c;
  std::size_t from = 0, left = 0;
  for (; from + kChunk <= count; from += kChunk) {
    left += LookupChunk(*context, lon + stride * from, lat + stride * from, stride, kChunk,
                        From(*out, from), c);
  }
  if (from < count) {
    // The last positions, padded with NaN, which no lane answers, to whole
    // vectors.
    const std::size_t rest = count - from;
    const std::size_t padded = (rest + lanes - 1) / lanes * lanes;
    HWY_ALIGN double lonRest[kChunk], latRest[kChunk], heightRest[kChunk];
    HWY_ALIGN std::int32_t slotRest[kChunk];
    for (std::size_t i = 0; i < padded; ++i) {
      lonRest[i] = i < rest ? lon[stride * (from + i)] : NAN;
      latRest[i] = i < rest ? lat[stride * (from + i)] : NAN;
    }
    left += LookupChunk(*context, lonRest, latRest, 1, padded,
                        VectorAnswers{heightRest, slotRest, nullptr}, c) -
            (padded - rest);
    for (std::size_t i = 0; i < rest; ++i) {
      if (out->answers != nullptr) {
        out->answers[from + i] = EngineAnswer{heightRest[i], slotRest[i], kKindGridFile};
      } else {
        out->height[from + i] = heightRest[i];
        out->slot[from + i] = slotRest[i];
      }
    }
  }
  return left;
}

}  // namespace HWY_NAMESPACE
}  // namespace hovra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace hovra {

HWY_EXPORT(LookupVectorKernel);

namespace {

// -1: the automatic choice; 0: scalar; else one Highway target.
std::atomic<std::int64_t> forcedTarget{-1};

// Highway's vector targets that this build compiled and this processor
// runs, one bit each, best lowest; the one-lane targets left out.
std::int64_t VectorTargets() {
  return hwy::SupportedTargets() & HWY_TARGETS & ~(HWY_SCALAR | HWY_EMU128);
}

// The name of a Highway target; its one-lane target, which runs the same
// code one position at a time, is told apart from the plain scalar path.
const char* NameOf(std::int64_t target) {
  return target == HWY_SCALAR ? "HWY_SCALAR" : hwy::TargetName(target);
}

std::int64_t ChosenTarget() {
  const std::int64_t forced = forcedTarget.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  // Asked once: the processor's features take CPUID instructions, which a
  // virtual machine may trap at great cost.
  static const std::int64_t best = [] {
    const std::int64_t targets = VectorTargets();
    return targets & -targets;  // the best one, or 0
  }();
  return best;
}

}  // namespace

bool LookupVector(const VectorContext& context, const double* lon, const double* lat,
                  std::size_t stride, std::size_t count, const VectorAnswers& out,
                  std::size_t* left) {
  if (ChosenTarget() == 0) return false;
  *left = HWY_DYNAMIC_DISPATCH(LookupVectorKernel)(&context, lon, lat, stride, count, &out);
  return true;
}

const char* VectorTargetName() {
  const std::int64_t target = ChosenTarget();
  return target == 0 ? "scalar" : NameOf(target);
}

namespace engine_testing {

std::vector<BatchTarget> BatchTargets() {
  std::vector<BatchTarget> targets;
  hwy::SetSupportedTargetsForTest(0);
  for (std::int64_t left = hwy::SupportedTargets() & HWY_TARGETS; left != 0; left &= left - 1) {
    const std::int64_t target = left & -left;
    targets.push_back(BatchTarget{target, NameOf(target)});
  }
  const std::int64_t forced = forcedTarget.load();
  if (forced > 0) hwy::SetSupportedTargetsForTest(forced);
  targets.push_back(BatchTarget{0, "scalar"});
  return targets;
}

void ForceBatchTarget(std::int64_t id) {
  forcedTarget.store(id < 0 ? -1 : id);
  // Highway dispatches to the best of the targets it is told the processor
  // has.
  hwy::SetSupportedTargetsForTest(id > 0 ? id : 0);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

}  // namespace engine_testing

}  // namespace hovra

#endif  // HWY_ONCE

#else  // !HOVRA_HAVE_HIGHWAY: one position at a time

namespace hovra {

bool LookupVector(const VectorContext&, const double*, const double*, std::size_t, std::size_t,
                  const VectorAnswers&, std::size_t*) {
  return false;
}

const char* VectorTargetName() { return "scalar"; }

namespace engine_testing {

std::vector<BatchTarget> BatchTargets() { return {BatchTarget{0, "scalar"}}; }

void ForceBatchTarget(std::int64_t) {}

}  // namespace engine_testing

}  // namespace hovra

#endif  // HOVRA_HAVE_HIGHWAY
