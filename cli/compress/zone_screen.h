// The range check of every zone count, decided on heights held in memory:
// n zone blocks per axis pass when every block of the n x n division spans
// less than 6.553 m, exactly as the library's CheckZone decides it, so that
// the library need only confirm the counts this screen accepts.
//
// The blocks are the library's own division (conversion::DivideAxis, as
// BlockOf divides the grid), and a block's span is fabs(double(max) -
// double(min)) of its heights, as CheckZone's running extremes keep them.
// The heights must be finite (the compress command refuses any other
// source); for finite heights the running extremes are the block's maximum
// and minimum, whatever the order of the scan, and an empty block passes,
// as CheckZone passes it on its one node.
//
// Cost: an n is ruled out by a witness, two nodes whose heights span the
// limit and that lie in one block under n: the neighbours that do (found in
// one pass over the grid, kept as the column and row gaps between them) and
// the extremes of failing blocks found before. Only an n that no witness
// rules out is scanned block by block, in one pass over the grid from the
// row block of the last failure; a scan that finds failing blocks keeps
// witnesses of up to 16 of them, in the first row block it reaches that has
// any: each block's extremes, and each extreme with the nearest node that
// spans the limit with it. Choosing n for EGM96 (1441 x 721 nodes,
// n = 1183) scans once, for a 2000 x 2000 grid that only n = 2001 holds
// twice (bench/zone_search_bench.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "hovra/conversion/grid_conversion.h"
#include "hovra32.h"

namespace hovra::cli {

// A float grid's cells held by the host: (C + 1) x R, row by row.
struct HeldGrid {
  ::GridHeader header{};
  std::vector<float> cells;
};

// A node of the grid.
struct Node {
  std::int32_t col = 0;
  std::int32_t row = 0;
};

// Two nodes whose heights span the range limit: any block holding both fails.
struct Witness {
  Node high;
  Node low;
};

// The extremes of every block of the n x n division (zone z = br * n + bc)
// that the last passing scan found, for the read-back of that n; empty
// blocks hold +-infinity. n is 0 when none are kept.
struct ScannedBlocks {
  std::int32_t n = 0;
  std::vector<float> high;
  std::vector<float> low;
};

struct ZoneScreen {
  const HeldGrid* grid = nullptr;
  // Columns c whose neighbour c + 1, in some row, spans the limit with
  // them: n fails when c and c + 1 lie in one column block. Likewise rows.
  std::vector<std::int32_t> columnGaps;
  std::vector<std::int32_t> rowGaps;
  // Extremes of failing blocks found by scans, the last one to rule out an
  // n first; at most kMostWitnesses.
  std::vector<Witness> witnesses;
  // A row of the last failing block a scan found: the next scan starts at
  // the row block holding it, where a failing block most likely lies again.
  std::int32_t failingRow = 0;
  std::int64_t scans = 0;  // n scanned block by block, for the benchmarks
  // Kept when the n x n extremes take at most a quarter of the held cells'
  // memory.
  ScannedBlocks passed;
};

inline constexpr std::size_t kMostWitnesses = 256;

// The screen of `grid`, which must outlive it, with its neighbour gaps: one
// pass over the grid.
ZoneScreen MakeZoneScreen(const HeldGrid& grid);

// Whether a witness or a neighbour gap rules n out without a scan: some
// block of the n x n division then fails the range check.
bool ScreenRulesOut(ZoneScreen& screen, std::int32_t n);

// Whether every block of the n x n division passes the range check (n >= 1,
// n * n within an int32).
bool ScreenPasses(ZoneScreen& screen, std::int32_t n);

// The block verdict itself: whether heights from `low` to `high` span less
// than the range limit, as CheckZone computes it.
bool SpanPasses(float low, float high);

// Choosing the zone count: n zone blocks per axis are usable when every one
// of the n x n blocks passes the library's range check, which the screen on
// the held heights decides as CheckZone does; the library's writer then
// checks the chosen count again as it writes.
//
// The largest n worth trying: n = max(C, R) + 1 puts every node in a block
// of its own under both the range check's division and the zones cells are
// encoded against (n = C still puts a row's last two nodes in one encoding
// zone), and n * n must count in an int32, so at most 46340.
std::int32_t MostZonesPerAxis(const ::GridHeader& header);

// The smallest n from `from` to `most` for which every zone passes; 0 when
// none does. Passing is not monotonic in n (blocks of n + 1 are not parts of
// blocks of n), so every n is decided in turn by the screen on the held
// heights, whose verdict is CheckZone's.
std::int32_t FindPassingZoneCount(ZoneScreen& screen, std::int32_t from, std::int32_t most);

}  // namespace hovra::cli
