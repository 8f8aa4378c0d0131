/*
 * Recognises a BYN header and turns it into the BinaryGrid that ReadBinaryHeights works from. The
 * header is decoded in both byte orders, and LengthFor computes the file length each reading
 * implies; a reading counts only if that equals the real length. DecodeBynHeader then checks the
 * chosen reading field by field, stopping at the first one it cannot accept, and converts
 * boundaries and spacings to degrees.
 */
#include "cli/import/byn_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cli/import/gtx_reader.h"

namespace hovra::cli {

namespace {

// The header's fields, each at its offset.
struct BynHeader {
  std::int32_t south = 0, north = 0, west = 0, east = 0;  // arc seconds (or 1/1000)
  std::int16_t dLat = 0, dLon = 0;
  std::int16_t global = 0;
  std::int16_t type = 0;
  double factor = 0.0;
  std::int16_t sizeOf = 0;
  std::int16_t verticalDatum = 0;
  std::int16_t description = 0;
  std::int16_t subType = 0;
  std::int16_t datum = 0;
  std::int16_t ellipsoid = 0;
  // 0 for big-endian samples, 1 for little-endian ones.
  std::int16_t byteOrder = 0;
  std::int16_t scale = 0;
  double wo = 0.0, gm = 0.0;
  std::int16_t tideSystem = 0, realization = 0;
  float epoch = 0.0f;
  std::int16_t pointType = 0;
};

// Reads up to byte 77 without a length check, so the caller must supply the whole 80-byte header.
// Bytes 36 to 39 are skipped.
BynHeader Decode(const unsigned char* b, bool be) {
  BynHeader h;
  h.south = LoadFieldI32(b + 0, be);
  h.north = LoadFieldI32(b + 4, be);
  h.west = LoadFieldI32(b + 8, be);
  h.east = LoadFieldI32(b + 12, be);
  h.dLat = LoadFieldI16(b + 16, be);
  h.dLon = LoadFieldI16(b + 18, be);
  h.global = LoadFieldI16(b + 20, be);
  h.type = LoadFieldI16(b + 22, be);
  h.factor = LoadFieldF64(b + 24, be);
  h.sizeOf = LoadFieldI16(b + 32, be);
  h.verticalDatum = LoadFieldI16(b + 34, be);
  h.description = LoadFieldI16(b + 40, be);
  h.subType = LoadFieldI16(b + 42, be);
  h.datum = LoadFieldI16(b + 44, be);
  h.ellipsoid = LoadFieldI16(b + 46, be);
  h.byteOrder = LoadFieldI16(b + 48, be);
  h.scale = LoadFieldI16(b + 50, be);
  h.wo = LoadFieldF64(b + 52, be);
  h.gm = LoadFieldF64(b + 60, be);
  h.tideSystem = LoadFieldI16(b + 68, be);
  h.realization = LoadFieldI16(b + 70, be);
  h.epoch = LoadFieldF32(b + 72, be);
  h.pointType = LoadFieldI16(b + 76, be);
  return h;
}

// Rows and columns of the header: the boundaries a whole number of
// spacings apart (0 when they are not).
std::int64_t NodesBetween(std::int64_t low, std::int64_t high, std::int64_t spacing) {
  // Testing the spacing first keeps the remainder from dividing by zero. Boundaries 0 and 3600
  // with spacing 900 give 5 nodes, both ends counted; equal boundaries give 1.
  if (spacing <= 0 || high < low || (high - low) % spacing != 0) return 0;
  const std::int64_t nodes = (high - low) / spacing + 1;
  // The cap lets DecodeBynHeader cast the counts to int32 without loss.
  return nodes > INT32_MAX ? 0 : nodes;
}

// The file length these fields imply, or 0 when they describe no grid; a real grid needs at least
// 82 bytes. The sum cannot wrap: with both counts at most 2^31 - 1 and 4-byte samples, it stays
// below 2^64.
std::uint64_t LengthFor(const BynHeader& h) {
  if (h.sizeOf != 2 && h.sizeOf != 4) return 0;
  const std::int64_t rows = NodesBetween(h.south, h.north, h.dLat);
  const std::int64_t columns = NodesBetween(h.west, h.east, h.dLon);
  if (rows == 0 || columns == 0) return 0;
  return kBynHeaderSize + static_cast<std::uint64_t>(h.sizeOf) * static_cast<std::uint64_t>(rows) *
                              static_cast<std::uint64_t>(columns);
}

// Returns false so that a failed check can set its message and leave in one statement.
bool Fail(std::string& error, const std::string& message) {
  error = "BYN header: " + message;
  return false;
}

}  // namespace

// Byte order, scale and length must all hold within the same decoding. Type, sub-type, description
// and factor are not looked at, so DecodeBynHeader may still refuse a file accepted here.
bool LooksLikeByn(const unsigned char* bytes, std::uint64_t available, std::uint64_t fileSize) {
  if (available < kBynHeaderSize) return false;
  for (const bool bigEndian : {false, true}) {
    const BynHeader h = Decode(bytes, bigEndian);
    if ((h.byteOrder == 0 || h.byteOrder == 1) && (h.scale == 0 || h.scale == 1) &&
        LengthFor(h) == fileSize) {
      return true;
    }
  }
  return false;
}

bool DecodeBynHeader(const unsigned char* bytes, std::uint64_t fileSize, BinaryGrid& grid,
                     std::string& error) {
  // The header's own order: the one whose counts give the file's length; of
  // two, the one its byte-order field names.
  const BynHeader little = Decode(bytes, false);
  const BynHeader big = Decode(bytes, true);
  const bool littleFits = LengthFor(little) == fileSize;
  const bool bigFits = LengthFor(big) == fileSize;
  bool bigEndian = false;
  if (littleFits && bigFits) {
    // A little-endian header naming order 1 reads as 1 here, while the same field stored
    // big-endian reads as 256. A 0 looks alike in both decodings and names big-endian, so anything
    // but 1 selects that.
    bigEndian = little.byteOrder != 1;
  } else if (bigFits) {
    bigEndian = true;
  } else if (!littleFits) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "%llu bytes, which no reading of the boundaries, spacings and sample size "
                  "(either byte order) calls for: 80 header bytes and rows x columns samples, "
                  "the boundaries a whole number of spacings apart",
                  static_cast<unsigned long long>(fileSize));
    return Fail(error, text);
  }
  const BynHeader h = bigEndian ? big : little;
  // Type 0 (undefined) is what GDAL writes into every BYN file it creates.
  if (h.type != 0 && h.type != 1) {
    return Fail(error, "data type " + std::to_string(h.type) +
                           " (1 is the geoid: ellipsoid-potential separation; 2 and 3 are "
                           "deflections of the vertical, 4 gravity, 5 elevations); only geoid "
                           "heights are read");
  }
  // Sub-types are checked for type 1 only; with type 0 any value passes.
  if (h.type == 1 && (h.subType < 0 || h.subType > 2)) {
    return Fail(error, "sub-type " + std::to_string(h.subType) +
                           "; 0 (geoid height), 1 (height anomaly) and 2 (hybrid height "
                           "transformation) are read");
  }
  if (h.description != 0) {
    return Fail(error, "data description " + std::to_string(h.description) +
                           " (1 error estimates, 2 velocities, 3 velocity errors); only the "
                           "heights themselves (0) are read");
  }
  // The length alone may have settled the header's order, so this field can still hold anything.
  // Without the check, values other than 0 would all be taken for little-endian samples below.
  if (h.byteOrder != 0 && h.byteOrder != 1) {
    return Fail(error, "byte order " + std::to_string(h.byteOrder) + "; it must be 0 or 1");
  }
  if (h.scale != 0 && h.scale != 1) {
    return Fail(error, "scale " + std::to_string(h.scale) + "; it must be 0 or 1");
  }
  // The factor becomes the divisor of every height, so zero, infinity and NaN must stop here.
  if (!std::isfinite(h.factor) || h.factor == 0.0) {
    return Fail(error, "factor " + std::to_string(h.factor) + "; it must be a non-zero number");
  }
  BinaryGrid g;
  g.dataOffset = kBynHeaderSize;
  g.sample = h.sizeOf == 2 ? SampleType::kInt16 : SampleType::kInt32;
  // Taken from the field, not from the order the header was decoded in: the two may differ.
  g.bigEndian = h.byteOrder == 0;
  g.rowsFromNorth = true;
  g.divisor = h.factor;
  g.hasNoData = true;
  // In stored units, as ReadBinaryHeights compares before dividing: with a factor of 1000, an
  // int32 sample of 9999000 has no height.
  g.noData = h.sizeOf == 2 ? 32767.0 : 9999.0 * h.factor;
  // Header units per degree: a south of 147600 at scale 0, or 147600000 at scale 1, is 41 degrees.
  // Being a double, it also keeps the divisions below from truncating.
  const double unit = (h.scale == 1 ? 1000.0 : 1.0) * 3600.0;
  g.geometry.latOrigin = h.south / unit;
  g.geometry.lonOrigin = h.west / unit;
  g.geometry.latSpacing = h.dLat / unit;
  g.geometry.lonSpacing = h.dLon / unit;
  g.geometry.rows = static_cast<std::int32_t>(NodesBetween(h.south, h.north, h.dLat));
  g.geometry.columns = static_cast<std::int32_t>(NodesBetween(h.west, h.east, h.dLon));
  if (!CheckSourceGeometry(g.geometry, "BYN header", error)) return false;
  // Assigned only once every check has passed, so a failure leaves the caller's grid as it was.
  grid = g;
  return true;
}

}  // namespace hovra::cli
