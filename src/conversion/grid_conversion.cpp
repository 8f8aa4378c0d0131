/*
 * Restates the grid library's format, zoning and block rules in terms of the public GridHeader
 * struct, converting it where the library wants its own geometry type. ReadZonedGrid supplies the
 * header and zone count from which a ZonedRowReader is built, and the reader then decodes one row
 * per call. WriteZonedGrid goes the other way, from a source file of float cells to a zoned one.
 * The zone and block functions towards the end repeat the writer's own arithmetic for one axis,
 * zone or height, so callers can foresee its results without writing a file.
 */
#include "hovra/conversion/grid_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "hovra/catalogue/discovery.h"
#include "hovra/compress/block_division.h"
#include "hovra/compress/compression.h"
#include "hovra/compress/zoned_writer.h"
#include "hovra/format/byte_order.h"
#include "hovra/format/float_layout.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/records.h"
#include "hovra/format/zoned_reader.h"
#include "hovra/platform/platform.h"

namespace hovra::conversion {

namespace {

// The public struct and the library's own, field by field.
GridGeometry Geometry(const ::GridHeader& h) {
  GridGeometry g;
  g.columnCount = h.columnCount;
  g.rowCount = h.rowCount;
  // The reserved bytes travel with the fields, so a header that is decoded and encoded again keeps
  // them.
  std::memcpy(g.reserved1, h.reserved1, sizeof g.reserved1);
  g.lonOrigin = h.lonOrigin;
  g.lonSpacing = h.lonSpacing;
  g.latOrigin = h.latOrigin;
  g.latSpacing = h.latSpacing;
  std::memcpy(g.reserved2, h.reserved2, sizeof g.reserved2);
  return g;
}

::GridHeader Header(const GridGeometry& g) {
  ::GridHeader h{};
  h.columnCount = g.columnCount;
  h.rowCount = g.rowCount;
  std::memcpy(h.reserved1, g.reserved1, sizeof h.reserved1);
  h.lonOrigin = g.lonOrigin;
  h.lonSpacing = g.lonSpacing;
  h.latOrigin = g.latOrigin;
  h.latSpacing = g.latSpacing;
  std::memcpy(h.reserved2, g.reserved2, sizeof h.reserved2);
  return h;
}

}  // namespace

const std::int32_t kMinColumns = kMinFloatColumns;
const std::int32_t kMinRows = kMinFloatRows;
// The qualifier is needed here: a bare kNoValue would name the constant being defined.
const float kNoValue = hovra::kNoValue;
const double kMaxBlockRange = hovra::kMaxBlockRange;

bool DecodeGridPrefix(const unsigned char* bytes, std::size_t size, ::GridHeader& header) {
  // The size is tested first because the header is decoded from a fixed offset; on false `header`
  // stays as it was. The counts in the header are not checked here.
  if (size < kHeaderOffset + kGridHeaderSize || !IsGridMagic(bytes, size)) return false;
  header = Header(DecodeGridHeader(bytes + kHeaderOffset));
  return true;
}

std::vector<unsigned char> FloatGridPrefix(const ::GridHeader& header) {
  // Bytes that neither the magic nor the header covers stay zero. The zoned writer copies a
  // source's prefix byte for byte, so they reach its output as well.
  std::vector<unsigned char> prefix(PrefixLength(header.columnCount), 0);
  std::memcpy(prefix.data(), "GEOID", kMagicSize);
  EncodeGridHeader(Geometry(header), prefix.data() + kHeaderOffset);
  return prefix;
}

std::uint64_t FloatCellOffset(const ::GridHeader& header, std::int32_t col, std::int32_t row) {
  // This function hides the library's one of the same name, so the qualifier is what reaches the
  // version taking a column count.
  return hovra::FloatCellOffset(header.columnCount, col, row);
}

std::uint64_t FloatGridSize(const ::GridHeader& header) {
  return hovra::FloatGridSize(Geometry(header));
}

std::vector<unsigned char> FloatRowBytes(std::span<const float> nodes) {
  // A row has one cell more than it has nodes, the last node repeated: nodes 1, 2, 3 give the
  // cells 1, 2, 3, 3 in 16 bytes. Without nodes the single cell is left as zero bytes.
  std::vector<unsigned char> bytes(4 * (nodes.size() + 1));
  for (std::size_t c = 0; c < nodes.size(); ++c) StoreF32(bytes.data() + 4 * c, nodes[c]);
  if (!nodes.empty()) StoreF32(bytes.data() + 4 * nodes.size(), nodes.back());
  return bytes;
}

void DecodeFloatCells(const unsigned char* bytes, std::size_t count, float* cells) {
  for (std::size_t c = 0; c < count; ++c) cells[c] = LoadF32(bytes + 4 * c);
}

std::uint64_t ZoneCountOffset(const ::GridHeader& header) {
  return hovra::ZoneCountOffset(header.columnCount);
}

std::uint64_t ZonedGridSize(const ::GridHeader& header, std::int32_t zoneCount) {
  return hovra::ZonedGridSize(Geometry(header), zoneCount);
}

std::string WhyNeverCatalogued(const std::string& fileName) {
  return hovra::WhyNeverCatalogued(fileName);
}

bool ParseProcessTag(std::string_view tag, std::uint32_t& pid) {
  constexpr std::string_view kPrefix = "hovra-";
  if (!tag.starts_with(kPrefix)) return false;
  tag.remove_prefix(kPrefix.size());
  // For "hovra-812-3" the rest is "812-3", which splits into pid 812 and counter 3. A further dash
  // would land in the second part and fail the digit test.
  const std::size_t dash = tag.find('-');
  if (dash == std::string_view::npos) return false;
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 20 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pidText = tag.substr(0, dash);
  // Ten digits hold every 32-bit pid and cannot overflow the 64-bit sum below; 4294967296 has ten
  // digits too and is turned down by the range test. `pid` is set only on success.
  if (!digits(pidText) || !digits(tag.substr(dash + 1)) || pidText.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : pidText) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value == 0 || value > UINT32_MAX) return false;
  pid = static_cast<std::uint32_t>(value);
  return true;
}

bool ParseScratchFileName(std::string_view fileName, std::uint32_t& pid) {
  // As CreateScratch names the scratch file: "hovra-%lu-%lu.tmp".
  constexpr std::string_view kSuffix = ".tmp";
  // The suffix test comes first, so the subtraction cannot wrap for a name shorter than the
  // suffix.
  return fileName.ends_with(kSuffix) &&
         ParseProcessTag(fileName.substr(0, fileName.size() - kSuffix.size()), pid);
}

bool ReadZonedGrid(os::Handle file, ::GridHeader& header, std::int32_t& zoneCount) {
  unsigned char prefix[kHeaderOffset + kGridHeaderSize];
  unsigned char zones[4];
  ::GridHeader read{};
  // The order matters: the zone count's offset depends on the column count, which must be decoded
  // and found not negative before it is used. Both outputs are set only once every read has
  // succeeded.
  if (!os::ReadFully(file, prefix, sizeof prefix, 0) ||
      !DecodeGridPrefix(prefix, sizeof prefix, read) || read.columnCount < 0 ||
      !os::ReadFully(file, zones, sizeof zones, hovra::ZoneCountOffset(read.columnCount))) {
    return false;
  }
  header = read;
  zoneCount = LoadI32(zones);
  return true;
}

bool WriteZonedGrid(const std::string& sourcePath, const std::string& outputPath, std::int32_t n,
                    std::int32_t& firstFailingZone, std::string& error,
                    std::span<const float> heldCells) {
  ZonedWrite result;
  if (!WriteZonedGridFile(sourcePath.c_str(), outputPath.c_str(), n, heldCells, result, error)) {
    return false;
  }
  // True means that the file was written, not that every block's range fits: a caller must also
  // look at this zone, which is -1 when no block was too wide.
  firstFailingZone = result.firstFailingZone;
  return true;
}

ZonedRowReader::ZonedRowReader(os::Handle file, const ::GridHeader& header, std::int32_t zoneCount)
    : file_(file), columnCount_(header.columnCount), rowCount_(header.rowCount) {
  // Without columns or zones `rows_` stays null, and Read then fills its rows with kNoValue. The
  // file is neither owned nor closed here, so it must stay open as long as rows are read.
  if (columnCount_ <= 0 || zoneCount < 1) return;
  rows_ = std::make_unique<ZonedRows>(
      MakeZonedRows(Geometry(header), zoneCount, static_cast<std::uint64_t>(columnCount_)));
}

ZonedRowReader::~ZonedRowReader() = default;

bool ZonedRowReader::Read(std::int32_t row, std::vector<float>& nodes) {
  // False is kept for a row outside the grid or a negative column count; a failed file read still
  // returns true.
  if (row < 0 || row >= rowCount_ || columnCount_ < 0) return false;
  nodes.resize(static_cast<std::size_t>(columnCount_));
  // A failed read leaves every node missing, as a lookup would find them;
  // ReadZonedRow gives every node it is asked for.
  if (rows_ != nullptr) {
    ReadZonedRow(*rows_, file_, row, 0, static_cast<std::uint64_t>(columnCount_), nodes.data());
  } else {
    std::fill(nodes.begin(), nodes.end(), kNoValue);
  }
  return true;
}

// BlockExtremes takes the maximum first, hence the swapped order.
float BlockBase(float low, float high) { return BlockExtremes{high, low, true}.MidRange(); }

std::vector<std::int32_t> ZonesAlongAxis(std::int32_t zoneCount, std::int32_t count) {
  const double s = std::sqrt(static_cast<double>(zoneCount));
  // One entry more than `count`, for the repeated cell that closes each row; the writer assigns
  // that cell a zone too.
  std::vector<std::int32_t> zones(static_cast<std::size_t>(count) + 1);
  for (std::int32_t i = 0; i <= count; ++i) {
    zones[static_cast<std::size_t>(i)] = GetZoneAlongAxis(s, count, i);
  }
  return zones;
}

std::int32_t CombineZones(std::int32_t zoneCount, std::int32_t zoneCol, std::int32_t zoneRow) {
  // The root is passed unrounded, since a zone count need not be a perfect square.
  return CombineZoneAxes(zoneCount, std::sqrt(static_cast<double>(zoneCount)), zoneCol, zoneRow);
}

float ReadBackHeight(float height, float base) {
  // Encodes the height as a zoned cell and decodes it again with the same base, so the result
  // carries the rounding that storage brings.
  return DecodeZonedNode(base, ConvertCell(height, base));
}

// Block b covers first[b] ... last[b], both included, and is empty when last[b] is less than
// first[b].
AxisDivision DivideAxis(std::int32_t count, std::int32_t n) {
  AxisDivision division;
  division.first.resize(static_cast<std::size_t>(n));
  division.last.resize(static_cast<std::size_t>(n));
  // Zone b lies in the first row of blocks, so its columns are column block b;
  // a one-row grid leaves the rows out of it.
  const float size = BlockSize(count, n);
  const float rowSize = BlockSize(1, n);
  for (std::int32_t b = 0; b < n; ++b) {
    const ZoneBlock block = BlockOfZone(count, 1, size, rowSize, n, b);
    division.first[static_cast<std::size_t>(b)] = block.firstCol;
    division.last[static_cast<std::size_t>(b)] = block.lastCol;
  }
  return division;
}

std::int64_t BlockStart(std::int32_t count, std::int32_t n, std::int32_t b) {
  // Equals DivideAxis(count, n).first[b] without building the lists. `b` must be below n, as zone
  // n already belongs to the second row of blocks.
  return BlockOfZone(count, 1, BlockSize(count, n), BlockSize(1, n), n, b).firstCol;
}

ZoneBlock BlockOf(const ::GridHeader& header, std::int32_t n, std::int32_t zone) {
  // Zones are numbered along the block rows: with n = 4, zone 6 is block row 1, block column 2.
  return BlockOfZone(header.columnCount, header.rowCount, BlockSize(header.columnCount, n),
                     BlockSize(header.rowCount, n), n, zone);
}

}  // namespace hovra::conversion
