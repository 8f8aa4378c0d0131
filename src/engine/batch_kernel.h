// The vector lookup behind GeoidEngine::LookupBatch and LookupColumns:
// several positions at once through the operations of GetDirGeoHt's grid
// path, in its order, with Google Highway's runtime dispatch to the widest
// instruction set the processor has, in the engine's interpolation. It
// answers the positions that a grid answers from a window of nodes inside
// the grid, all present; every other position
// (out of range, the built-in model, a missing node or a window that leaves
// the nodes held, a row or result that a missing value or an overflow would
// change) is left to the one-position lookup, marked kLeftToScalar.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hovra/engine/cover_index.h"
#include "hovra_engine.h"

namespace hovra {

// What the vector lookup needs of one grid slot, in the doubles that the
// window arithmetic of GetNodeWindow computes with.
struct VectorGrid {
  double lonOrigin = 0.0, lonSpacing = 0.0, lonLast = 0.0, columns = 0.0;
  double latOrigin = 0.0, latSpacing = 0.0, latLast = 0.0, rows = 0.0;
  double nodeCount = 0.0;
  // The grid's nodes, row by row; null when the slot is not for the vector
  // lookup (no grid loaded, fewer nodes held than one window of the
  // engine's interpolation reads from the first node on, more than 2^31 - 1
  // nodes).
  const float* nodes = nullptr;
  std::size_t columnStride = 0;  // columns, from one row's node to the next row's
};

// The same values slot by slot, for vectors whose lanes lie in different
// grids; a slot not for the vector lookup has nodeCount 0 (and spacings 1).
struct VectorColumns {
  double lonOrigin[kTableSlots], lonSpacing[kTableSlots], lonLast[kTableSlots];
  double columns[kTableSlots];
  double latOrigin[kTableSlots], latSpacing[kTableSlots], latLast[kTableSlots];
  double rows[kTableSlots];
  double nodeCount[kTableSlots];
};

struct VectorContext {
  Interpolation interpolation = Interpolation::kQuadratic;
  const CoverIndex* index = nullptr;
  const VectorGrid* grids = nullptr;  // per slot, 0 ... 99
  const VectorColumns* columns = nullptr;
};

// The slot written for a position left to the one-position lookup.
inline constexpr std::int32_t kLeftToScalar = INT32_MIN;

// Where LookupVector writes: arrays of heights and slots of their own, or
// `answers`, when it is given, as GeoidEngine::LookupBatch gives them.
struct VectorAnswers {
  double* height = nullptr;
  std::int32_t* slot = nullptr;
  EngineAnswer* answers = nullptr;
};

// For the positions (lon[stride * i], lat[stride * i]), i below `count`,
// that it answers, writes the height and the slot (and in `answers` the kind
// of a grid file); for the others slot kLeftToScalar, the rest of their
// answers unspecified. `stride` is 1 (separate arrays) or 2 (lon and lat interleaved, as
// EnginePosition holds them). *left is the number of positions it leaves.
// False, with nothing written, when the chosen instruction set is "scalar".
bool LookupVector(const VectorContext& context, const double* lon, const double* lat,
                  std::size_t stride, std::size_t count, const VectorAnswers& out,
                  std::size_t* left);

// The instruction set LookupVector runs on: the forced one, else the best
// the processor has; "scalar" when none.
const char* VectorTargetName();

}  // namespace hovra
