/*
 * Recognises and decodes the NGS header from raw bytes. Both entry points settle the byte order by
 * trying the kind field little-endian first, then big-endian, and read the other fields in the
 * order that fits. LooksLikeNgs needs only the counts to match the length, while DecodeNgsHeader
 * also checks the geometry and says why it refuses.
 */
#include "cli/import/ngs_reader.h"

#include <cstdio>

#include "cli/import/gtx_reader.h"

namespace hovra::cli {

namespace {

// The counts of the header in that order, and the length they call for.
std::uint64_t LengthFor(const unsigned char* bytes, bool bigEndian) {
  const std::int32_t rows = LoadFieldI32(bytes + 32, bigEndian);
  const std::int32_t columns = LoadFieldI32(bytes + 36, bigEndian);
  // Zero equals no file size that can hold a header, so bad counts fail the comparison in
  // LooksLikeNgs.
  if (rows < 1 || columns < 1) return 0;
  // Widened before multiplying: even two counts of 2^31 - 1 stay below 2^64. 3 rows of 22 columns
  // give 44 + 4 * 66 = 308.
  return kNgsHeaderSize +
         4 * static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
}

bool KindIsFloat(const unsigned char* bytes, bool bigEndian) {
  // A 1 read in the wrong order is 16777216, so at most one order passes.
  return LoadFieldI32(bytes + 40, bigEndian) == 1;
}

}  // namespace

bool LooksLikeNgs(const unsigned char* bytes, std::uint64_t available, std::uint64_t fileSize) {
  if (available < kNgsHeaderSize) return false;
  for (const bool bigEndian : {false, true}) {
    if (KindIsFloat(bytes, bigEndian) && LengthFor(bytes, bigEndian) == fileSize) return true;
  }
  return false;
}

// The header is read without a length check, so `bytes` must hold all 44.
bool DecodeNgsHeader(const unsigned char* bytes, std::uint64_t fileSize, BinaryGrid& grid,
                     std::string& error) {
  bool bigEndian = false;
  if (KindIsFloat(bytes, false)) {
    bigEndian = false;
  } else if (KindIsFloat(bytes, true)) {
    bigEndian = true;
  } else {
    error = "NGS header: the sample kind (ikind) is " +
            std::to_string(LoadFieldI32(bytes + 40, false)) +
            " in either byte order; only 1 (float32 heights) is read";
    return false;
  }
  // Filled locally, so `grid` is left untouched on refusal.
  BinaryGrid g;
  g.bigEndian = bigEndian;
  g.dataOffset = kNgsHeaderSize;
  g.sample = SampleType::kFloat32;
  g.geometry.latOrigin = LoadFieldF64(bytes + 0, bigEndian);
  g.geometry.lonOrigin = LoadFieldF64(bytes + 8, bigEndian);
  g.geometry.latSpacing = LoadFieldF64(bytes + 16, bigEndian);
  g.geometry.lonSpacing = LoadFieldF64(bytes + 24, bigEndian);
  g.geometry.rows = LoadFieldI32(bytes + 32, bigEndian);
  g.geometry.columns = LoadFieldI32(bytes + 36, bigEndian);
  if (!CheckSourceGeometry(g.geometry, "NGS header", error)) return false;
  const std::uint64_t expected = BinaryGridSize(g);
  if (fileSize != expected) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "NGS file: %llu bytes, but its header calls for %llu (44 header bytes and 4 "
                  "per node)",
                  static_cast<unsigned long long>(fileSize),
                  static_cast<unsigned long long>(expected));
    error = text;
    return false;
  }
  grid = g;
  return true;
}

}  // namespace hovra::cli
