// hovra/conversion/grid_conversion.h -- the part of the library that a
// program converting grids into the library's format needs beyond the
// exported compressor: the float and zoned layouts, the nodes of a zoned
// file as the library reads them, the block division of the range check,
// and the process tags that name a conversion's temporary files. Files are
// handles of the platform layer (hovra/platform/platform.h), which the host
// opens, reads and writes itself. Internal to this project (the `hovra`
// command line is its host); not installed.
//
// Geometry in files is the public GridHeader of hovra32.h, and in memory the
// library's own GridGeometry; a block of nodes is the library's ZoneBlock.
// Offsets and sizes are 64-bit byte counts; heights are float32 metres,
// NoValue (1.0e10) where a node has none.
#ifndef HOVRA_CONVERSION_GRID_CONVERSION_H
#define HOVRA_CONVERSION_GRID_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_geometry.h"
#include "hovra/platform/platform.h"
#include "hovra32.h"

namespace hovra {
struct ZonedRows;
}  // namespace hovra

namespace hovra::conversion {

using hovra::GridGeometry;
using hovra::ZoneBlock;

// The format layer's big-endian loads, for sources stored most significant
// byte first (GTX): 32-bit integers and floats, 64-bit floats.
using hovra::LoadBeF32;
using hovra::LoadBeF64;
using hovra::LoadBeI32;
using hovra::LoadBeU32;

// ---- Layouts -------------------------------------------------------------

// The smallest grid a conversion writes or takes: 22 columns, so that the
// cells begin after the header at offset 64 (4C + 8 >= 96), and 3 rows, for
// the 3 x 3 window of a lookup.
extern const std::int32_t kMinColumns;
extern const std::int32_t kMinRows;

// A missing height.
extern const float kNoValue;

// The "GEOID" magic and the GridHeader of the first 96 bytes of a grid file;
// false when `size` is below 96 or the magic is not there.
bool DecodeGridPrefix(const unsigned char* bytes, std::size_t size, ::GridHeader& header);

// Float layout: the 4C + 8 prefix bytes of a new float grid ("GEOID", zero
// bytes, the header at offset 64, zero bytes), the offset of cell (col, row)
// with 0 <= col <= C, and the whole file's length, 4C + 8 + 4 (C + 1) R.
std::vector<unsigned char> FloatGridPrefix(const ::GridHeader& header);
std::uint64_t FloatCellOffset(const ::GridHeader& header, std::int32_t col, std::int32_t row);
std::uint64_t FloatGridSize(const ::GridHeader& header);

// One row of a float grid as bytes: the C nodes of `nodes` and, as the row's
// extra cell, its last node again, so that the cell encodes like its
// neighbour.
std::vector<unsigned char> FloatRowBytes(std::span<const float> nodes);

// The float32 cells of `bytes`, little-endian, in order.
void DecodeFloatCells(const unsigned char* bytes, std::size_t count, float* cells);

// Zoned layout: where the zone count lies (4C + 8), and the length of a
// complete zoned file of `zoneCount` zones.
std::uint64_t ZoneCountOffset(const ::GridHeader& header);
std::uint64_t ZonedGridSize(const ::GridHeader& header, std::int32_t zoneCount);

// Why the library never catalogues a grid file of name `fileName` (without
// its directory): too long, not "*.g1", or a lettered name without '9' or '3'
// in third place. Empty when a catalogue pass can take it.
std::string WhyNeverCatalogued(const std::string& fileName);

// ---- Names of temporary files ----------------------------------------------

// Whether `tag` is "hovra-<pid>-<serial>", both numbers in decimal digits
// (at most 20), the pid from 1 to 4294967295, which goes to `pid`: the tag by
// which the compressor's scratch files, and a conversion host's own
// temporary files, name the process that made them.
bool ParseProcessTag(std::string_view tag, std::uint32_t& pid);

// Whether `fileName` (without its directory) is a name the compressor gives
// its scratch files, the process tag and ".tmp"; the pid goes to `pid`. The
// compressor creates them in the current directory at NewAGridFile and
// removes them at CloseAGridFile, so one whose process has ended is left
// over from a conversion that was cut short.
bool ParseScratchFileName(std::string_view fileName, std::uint32_t& pid);

// ---- Nodes as the library reads them --------------------------------------

// The geometry and zone count of the open zoned grid file, as the catalogue
// reads them; false when the file does not begin with "GEOID" and hold them.
bool ReadZonedGrid(os::Handle file, ::GridHeader& header, std::int32_t& zoneCount);

// The rows of an open zoned grid file of `header` and `zoneCount`, node by
// node the heights a lookup reads: kNoValue where a node is missing, lies
// beyond the end of the file or has no finite height. Each row costs one
// positioned read for its cells and one for its zone row's bases, unless the
// row before lay in the same zones.
class ZonedRowReader {
 public:
  ZonedRowReader(os::Handle file, const ::GridHeader& header, std::int32_t zoneCount);
  ~ZonedRowReader();
  ZonedRowReader(const ZonedRowReader&) = delete;
  ZonedRowReader& operator=(const ZonedRowReader&) = delete;

  // The C nodes of row `row` (0 ... R - 1) into `nodes`. False when the row
  // lies outside the grid.
  bool Read(std::int32_t row, std::vector<float>& nodes);

 private:
  os::Handle file_;
  std::int32_t columnCount_ = 0;
  std::int32_t rowCount_ = 0;
  std::unique_ptr<ZonedRows> rows_;  // null when the grid has no columns or no zone
};

// ---- The range check's block division -------------------------------------

// A block whose heights span this many metres or more fails CheckZone.
extern const double kMaxBlockRange;

// The block of zone `zone` (0 ... n*n - 1) when the grid is divided into
// n x n blocks, exactly as SetIntvl(n) and CheckZone(n, zone) divide it.
ZoneBlock BlockOf(const ::GridHeader& header, std::int32_t n, std::int32_t zone);

// The division of one axis of `count` nodes (count >= 1) into n blocks
// (n >= 1), as BlockOf divides the columns (count = C) and the rows
// (count = R): block b covers nodes first[b] ... last[b], inclusive, empty
// when last[b] < first[b]. first is non-decreasing from first[0] = 0, and the
// last block ends on node count - 1, so every node lies in exactly one
// non-empty block: the last b with first[b] <= node. BlockOf(header, n, z)
// is column block z mod n and row block z div n of these divisions.
struct AxisDivision {
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> last;
};
AxisDivision DivideAxis(std::int32_t count, std::int32_t n);

// first[b] of DivideAxis(count, n) alone, for 0 <= b < n.
std::int64_t BlockStart(std::int32_t count, std::int32_t n, std::int32_t b);

// ---- Zoned cells as the writer writes and a lookup reads them ---------------

// The base WriteZoneTable gives a block whose heights run from `low` to
// `high`: their mid-range, in double precision, rounded to float.
float BlockBase(float low, float high);

// The zone column (or zone row) of each index 0 ... count (count being a
// row's extra cell) of an axis of `count` nodes under `zoneCount` zones, as
// the partition rule gives it; and the zone of a zone column and row. With
// them, zone (col, row) is CombineZones(Z, zoneCols[col], zoneRows[row]),
// which GetZoneIdx gives.
std::vector<std::int32_t> ZonesAlongAxis(std::int32_t zoneCount, std::int32_t count);
std::int32_t CombineZones(std::int32_t zoneCount, std::int32_t zoneCol, std::int32_t zoneRow);

// The height a lookup reads for a node of height `height` that the
// compressor wrote against zone base `base`: ProcessIntTable's cell value
// (held within the int16 range) decoded as ReadNodeHt decodes it; kNoValue
// where the node reads as missing.
float ReadBackHeight(float height, float base);

// ReadBackHeight of `count` heights at once: read[i] for heights[i] against
// bases[i]. Returns the largest miss, |read[i] - heights[i]| in double
// precision, infinity where that is a NaN; 0 for no heights. In vector
// lanes where Highway is there.
double ReadBackHeights(const float* heights, const float* bases, std::size_t count, float* read);

// The largest |a[i] - b[i]| of `count` pairs in double precision, infinity
// where one is a NaN; 0 for no pairs. FoldDifferences keeps each pair's own
// in largest[i], the larger of it and what largest[i] held. In vector lanes
// where Highway is there.
double LargestDifference(const float* a, const float* b, std::size_t count);
void FoldDifferences(const float* a, const float* b, std::size_t count, double* largest);
// The index of the first pair whose |a[i] - b[i]| in double precision is
// beyond `limit` (or is a NaN); `count` when none is. In vector lanes where
// Highway is there.
std::size_t FirstDifferenceBeyond(const float* a, const float* b, std::size_t count, double limit);

// The index of the first of `count` heights that is not a finite number;
// `count` when every one is. The test looks at the bits and raises no
// floating-point exception. In vector lanes where Highway is there.
std::size_t FirstNonFinite(const float* cells, std::size_t count);

// Folds one row's heights `cells` into the running extremes high[b] and
// low[b] of each block b of `blocks` (columns first[b] ... last[b], none
// when last[b] < first[b]): high[b] becomes the largest of it and the
// block's heights, low[b] the smallest. The heights must be finite (the
// extremes may start infinite). In vector lanes where Highway is there.
void FoldBlockExtremes(const float* cells, const AxisDivision& blocks, float* high, float* low);

// ---- Writing the zoned file ------------------------------------------------

// Writes the zoned grid file of the float grid at `sourcePath` with n x n
// zones to `outputPath` (created or truncated) in large writes: byte for
// byte the file that the exported calling sequence (EnableTrnFile, SetIntvl,
// NewAGridFile, SecondPhaseWrite, WriteZoneTable per zone, ThirdPhaseWrite,
// ProcessIntTable per cell, CloseAGridFile) writes for a source that holds
// all its cells. `firstFailingZone` receives the lowest zone whose block
// fails the range check, as CheckZone(n, zone) would give 0 for it, or -1
// when every zone passes (a failing zone is written with its block's
// mid-range, as WriteZoneTable writes it). `heldCells`, when given, are the
// source's cells held in memory ((C + 1) x R, row by row, as the file holds
// them), read instead of the file. False with a message in `error`.
bool WriteZonedGrid(const std::string& sourcePath, const std::string& outputPath, std::int32_t n,
                    std::int32_t& firstFailingZone, std::string& error,
                    std::span<const float> heldCells = {});

}  // namespace hovra::conversion

#endif  // HOVRA_CONVERSION_GRID_CONVERSION_H
