// The vector lookup, compiled once for each instruction set that Highway
// targets (foreach_target.h includes this file again for each), with the
// dispatch at the end.
//
// Each step is the one that GetNodeWindow, InterpolateWindow and
// InterpolateGridAt take for one position, written lane-wise on doubles:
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

// The lanes hold a window's nodes as n00 ... n22, each of its rows read as
// one vector row of a loaded grid's nodes.
static_assert(hovra::kWindowSize == 3, "InterpolateLanes names the window's nodes n00 ... n22");
static_assert(hovra::kVectorRowNodes == 4, "ReadNodes reads each row of a window as four floats");

#if defined(HOVRA_HAVE_HIGHWAY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch_kernel.cpp"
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

HWY_INLINE AxisWindow WindowAlong(V x, V rounded, V origin, V spacing, V last, V count) {
  const D d;
  const DF df;
  V offset = hn::Sub(x, origin);
  // A negative offset: on the origin edge when only the rounding to float
  // put the position there, else once round the globe.
  const M onEdge = hn::Ge(hn::Sub(rounded, origin), hn::Zero(d));
  const V negative = hn::IfThenZeroElse(onEdge, hn::Add(offset, hn::Set(d, 360.0)));
  offset = hn::IfThenElse(hn::Lt(offset, hn::Zero(d)), negative, offset);
  // The offset is finite (so are the position, the origin and the spacing,
  // which is positive), which makes minima and maxima the tests they stand
  // for.
  offset = hn::Min(offset, last);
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

// Positions looked up together, in three passes over them: the coverage
// index, the windows, the nodes and their quadratics. Each pass is short
// enough for the processor to overlap consecutive vectors' latencies (two
// divisions an axis, the index's gathers, the nodes' loads). A multiple of
// every target's lane count.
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

// Pass 2: the windows along both axes, and ReadLoadedWindow's common case:
// the whole window inside the grid and within the nodes held. Nearly every
// vector lies in one grid, whose values are broadcast; a vector across
// grids gathers each lane's. Lanes whose grid holds no nodes for the vector
// lookup (the built-in model, a grid not loaded or too short) are left to the
// one-position lookup.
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
  const AxisWindow cols = WindowAlong(lon, hn::Load(d, c.lonRounded + at), g.lonOrigin,
                                      g.lonSpacing, g.lonLast, g.columns);
  const AxisWindow rows = WindowAlong(lat, hn::Load(d, c.latRounded + at), g.latOrigin,
                                      g.latSpacing, g.latLast, g.rows);
  const V two = hn::Set(d, 2.0);
  ok = hn::And(ok, hn::And(hn::Ge(cols.firstNode, hn::Zero(d)),
                           hn::Lt(hn::Add(cols.firstNode, two), g.columns)));
  ok = hn::And(ok, hn::And(hn::Ge(rows.firstNode, hn::Zero(d)),
                           hn::Lt(hn::Add(rows.firstNode, two), g.rows)));
  const V first = hn::Add(hn::Mul(rows.firstNode, g.columns), cols.firstNode);
  ok = hn::And(ok, hn::Lt(hn::Add(first, hn::Add(hn::Mul(two, g.columns), two)), g.nodeCount));
  hn::Store(hn::DemoteTo(di, hn::IfThenElseZero(ok, first)), di, c.first + at);
  hn::Store(cols.fraction, d, c.tx + at);
  hn::Store(rows.fraction, d, c.ty + at);
  hn::Store(hn::IfThenElse(ok, cover, hn::Set(d, static_cast<double>(kLeftToScalar))), d,
            c.slot + at);
}

// The nine nodes of each lane's window as doubles: nRC is node (first + C)
// of the window's row R. A lane that no grid answers reads missing values or,
// in a vector of one grid, that grid's first nodes. A template, so that only
// the way of the target's lane count is compiled for it.
template <class DD>
HWY_INLINE void ReadNodes(DD d, const VectorContext& context, const ChunkState& c, std::size_t at,
                          std::size_t vector, V& n00, V& n01, V& n02, V& n10, V& n11, V& n12,
                          V& n20, V& n21, V& n22) {
  const hn::Rebind<float, DD> df;
  const hn::Rebind<std::int32_t, DD> di;
  if constexpr (hn::MaxLanes(d) >= 8) {
    if (HWY_LIKELY(c.grid[vector] != kSeveral)) {
      // Wide vectors of one grid: each node a gather from it.
      const VectorGrid& grid = context.grids[c.grid[vector]];
      const float* nodes = grid.nodes;
      const auto row0 = hn::Load(di, c.first + at);
      const auto columns = hn::Set(di, static_cast<std::int32_t>(grid.columnStride));
      const auto row1 = hn::Add(row0, columns);
      const auto row2 = hn::Add(row1, columns);
      n00 = hn::PromoteTo(d, hn::GatherIndex(df, nodes, row0));
      n01 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 1, row0));
      n02 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 2, row0));
      n10 = hn::PromoteTo(d, hn::GatherIndex(df, nodes, row1));
      n11 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 1, row1));
      n12 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 2, row1));
      n20 = hn::PromoteTo(d, hn::GatherIndex(df, nodes, row2));
      n21 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 1, row2));
      n22 = hn::PromoteTo(d, hn::GatherIndex(df, nodes + 2, row2));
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
    // Four lanes: each lane's row of four nodes (the window's three and one
    // more; the nodes are padded) loaded as one vector, the four turned into
    // a vector per node.
    const auto row = [&](std::size_t r, V& y0, V& y1, V& y2) {
      const auto a = hn::LoadU(df, from[0] + r * columns[0]);
      const auto b = hn::LoadU(df, from[1] + r * columns[1]);
      const auto e = hn::LoadU(df, from[2] + r * columns[2]);
      const auto f = hn::LoadU(df, from[3] + r * columns[3]);
      const auto ab01 = hn::InterleaveLower(df, a, b), ef01 = hn::InterleaveLower(df, e, f);
      const auto ab23 = hn::InterleaveUpper(df, a, b), ef23 = hn::InterleaveUpper(df, e, f);
      y0 = hn::PromoteTo(d, hn::ConcatLowerLower(df, ef01, ab01));
      y1 = hn::PromoteTo(d, hn::ConcatUpperUpper(df, ef01, ab01));
      y2 = hn::PromoteTo(d, hn::ConcatLowerLower(df, ef23, ab23));
    };
    row(0, n00, n01, n02);
    row(1, n10, n11, n12);
    row(2, n20, n21, n22);
    return;
  }
#endif
  {
    // Each lane's three rows of four floats, then turned into a vector per
    // node.
    HWY_ALIGN float rows[kWindowSize][kVectorRowNodes * hn::MaxLanes(d)];
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      constexpr std::size_t kRowBytes = kVectorRowNodes * sizeof(float);
      std::memcpy(rows[0] + kVectorRowNodes * i, from[i], kRowBytes);
      std::memcpy(rows[1] + kVectorRowNodes * i, from[i] + columns[i], kRowBytes);
      std::memcpy(rows[2] + kVectorRowNodes * i, from[i] + 2 * columns[i], kRowBytes);
    }
    hn::Vec<decltype(df)> f0, f1, f2, f3;
    hn::LoadInterleaved4(df, rows[0], f0, f1, f2, f3);
    n00 = hn::PromoteTo(d, f0), n01 = hn::PromoteTo(d, f1), n02 = hn::PromoteTo(d, f2);
    hn::LoadInterleaved4(df, rows[1], f0, f1, f2, f3);
    n10 = hn::PromoteTo(d, f0), n11 = hn::PromoteTo(d, f1), n12 = hn::PromoteTo(d, f2);
    hn::LoadInterleaved4(df, rows[2], f0, f1, f2, f3);
    n20 = hn::PromoteTo(d, f0), n21 = hn::PromoteTo(d, f1), n22 = hn::PromoteTo(d, f2);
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

// Pass 3: the nine nodes and InterpolateWindow without missing nodes (three
// rows along longitude, each rounded to float, then along latitude), and
// InterpolateGridAt's test of the height.
HWY_INLINE std::size_t InterpolateLanes(const VectorContext& context, const ChunkState& c,
                                        std::size_t at, std::size_t vector,
                                        const VectorAnswers& out) {
  const D d;
  if (c.grid[vector] < 0) {
    return StoreAnswers(out, at, hn::Zero(d), hn::Zero(d), hn::FirstN(d, 0));
  }
  V n00, n01, n02, n10, n11, n12, n20, n21, n22;
  ReadNodes(d, context, c, at, vector, n00, n01, n02, n10, n11, n12, n20, n21, n22);
  const V slot = hn::Load(d, c.slot + at);
  M ok = hn::Ne(slot, hn::Set(d, static_cast<double>(kLeftToScalar)));
  const V missing = hn::Set(d, static_cast<double>(kNoValue));
  M present = hn::And(hn::And(hn::Ne(n00, missing), hn::Ne(n01, missing)), hn::Ne(n02, missing));
  present = hn::And(
      present, hn::And(hn::And(hn::Ne(n10, missing), hn::Ne(n11, missing)), hn::Ne(n12, missing)));
  present = hn::And(
      present, hn::And(hn::And(hn::Ne(n20, missing), hn::Ne(n21, missing)), hn::Ne(n22, missing)));
  ok = hn::And(ok, present);
  const V tx = hn::Load(d, c.tx + at);
  const V row0 = RowValue(tx, n00, n01, n02, ok);
  const V row1 = RowValue(tx, n10, n11, n12, ok);
  const V row2 = RowValue(tx, n20, n21, n22, ok);
  const V height = Quadratic(hn::Load(d, c.ty + at), row0, row1, row2);
  // A height equal to the missing value or not finite is no answer of the
  // grid.
  ok = hn::And(ok, hn::And(hn::Ne(height, missing), hn::IsFinite(height)));
  return StoreAnswers(out, at, height, slot, ok);
}

// A whole chunk, `count` a multiple of the lane count; gives the number of
// positions left.
std::size_t LookupChunk(const VectorContext& context, const double* lon, const double* lat,
                        std::size_t stride, std::size_t count, const VectorAnswers& out,
                        ChunkState& c) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t at = 0; at < count; at += lanes) {
    CoverLanes(*context.index, lon, lat, stride, c, at);
  }
  for (std::size_t at = 0, v = 0; at < count; at += lanes, ++v) WindowLanes(context, c, at, v);
  std::size_t left = 0;
  for (std::size_t at = 0, v = 0; at < count; at += lanes, ++v) {
    left += InterpolateLanes(context, c, at, v, out);
  }
  return left;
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
