/*
 * Opens GTX files and reads runs of heights from them, once the header is known to describe a
 * usable grid. OpenGtx reads the 40 header bytes and hands them to DecodeGtxHeader, which decodes
 * the geometry, passes it through CheckSourceGeometry and compares the file's length with it.
 * ReadGtxHeights and ColumnsPerTurn expect a geometry that has passed those checks. Each read
 * gives its own file offset, so rows can be read in any order.
 */
#include "cli/import/gtx_reader.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

// Slack for comparing positions that are sums of spacings: a millionth of a
// spacing.
constexpr double kSlack = 1e-6;

std::string Format(const char* format, double a, double b = 0.0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Whether a spacing is positive, at most `widest` degrees, and a normal
// float once rounded (neither zero nor subnormal).
bool SpacingFits(double spacing, double widest) {
  // NaN fails the first comparison. The rounding matters for tiny values: 1e-50 is positive as a
  // double but becomes 0 as a float, and is refused.
  return spacing > 0.0 && spacing <= widest &&
         std::fpclassify(static_cast<float>(spacing)) == FP_NORMAL;
}

}  // namespace

bool CheckSourceGeometry(const SourceGeometry& h, const std::string& what, std::string& error) {
  const auto fail = [&](const std::string& message) {
    error = what + ": " + message;
    return false;
  };
  if (h.rows < 1 || h.columns < 1) {
    return fail(Format("%.0f rows and %.0f columns; both must be at least 1", h.rows, h.columns));
  }
  // The output stores the spacings as float: each must stay a positive
  // normal float once rounded, and a spacing wider than the whole range of
  // its axis has no second node.
  if (!SpacingFits(h.latSpacing, 180.0) || !SpacingFits(h.lonSpacing, 360.0)) {
    return fail(
        Format("spacings %g (latitude) and %g (longitude) degrees; each must be "
               "positive and a normal float once rounded, at most 180 (latitude) and 360 "
               "(longitude)",
               h.latSpacing, h.lonSpacing));
  }
  // The first and last rows lie rows - 1 steps apart: 181 rows of 1 degree from -90 end at 90. The
  // slack lets a spacing such as 1/60, which no double holds exactly, pass the pole by a rounding
  // error.
  const double north = h.latOrigin + (h.rows - 1) * h.latSpacing;
  if (!std::isfinite(h.latOrigin) || h.latOrigin < -90.0 - kSlack * h.latSpacing ||
      north > 90.0 + kSlack * h.latSpacing) {
    return fail(
        Format("rows from latitude %g to %g; they must lie within -90 ... 90", h.latOrigin, north));
  }
  if (!std::isfinite(h.lonOrigin) || h.lonOrigin < -180.0 - kSlack * h.lonSpacing ||
      h.lonOrigin > 360.0 + kSlack * h.lonSpacing) {
    return fail(Format("west longitude %g; it must lie within -180 ... 360", h.lonOrigin));
  }
  const double span = (h.columns - 1) * h.lonSpacing;
  if (span > 360.0 + kSlack * h.lonSpacing) {
    return fail(Format("columns span %g degrees of longitude, more than 360", span));
  }
  return true;
}

bool DecodeGtxHeader(const unsigned char* bytes, std::uint64_t fileSize, SourceGeometry& geometry,
                     std::string& error) {
  SourceGeometry h;
  h.latOrigin = conversion::LoadBeF64(bytes + 0);
  h.lonOrigin = conversion::LoadBeF64(bytes + 8);
  h.latSpacing = conversion::LoadBeF64(bytes + 16);
  h.lonSpacing = conversion::LoadBeF64(bytes + 24);
  h.rows = conversion::LoadBeI32(bytes + 32);
  h.columns = conversion::LoadBeI32(bytes + 36);
  if (!CheckSourceGeometry(h, "GTX header", error)) return false;
  // The counts are widened before they are multiplied, as their product can exceed 32 bits; even
  // the largest counts keep the sum within 64. A grid of 181 rows and 361 columns calls for 40 + 4
  // * 65341 = 261404 bytes.
  const std::uint64_t expected = kGtxHeaderSize + 4 * static_cast<std::uint64_t>(h.rows) *
                                                      static_cast<std::uint64_t>(h.columns);
  if (fileSize != expected) {
    error = Format(
        "GTX file: %.0f bytes, but its header calls for %.0f (40 header bytes and "
        "4 per node)",
        static_cast<double>(fileSize), static_cast<double>(expected));
    return false;
  }
  geometry = h;
  return true;
}

// On success the caller owns the open `file` and has to close it; when the header is refused, it
// is closed here and set to kNoHandle.
bool OpenGtx(const std::string& path, os::Handle& file, SourceGeometry& geometry,
             std::string& error) {
  file = os::OpenForReading(path.c_str());
  if (file < 0) {
    error = path + ": cannot be opened for reading: " + os::DescribeOpenFailure(path.c_str());
    return false;
  }
  unsigned char bytes[kGtxHeaderSize];
  const std::int64_t size = os::FileSize(file);
  bool good = size >= 0 && os::ReadFully(file, bytes, sizeof bytes, 0);
  if (!good) {
    error = path + ": shorter than a GTX header (40 bytes)";
  } else if (!DecodeGtxHeader(bytes, static_cast<std::uint64_t>(size), geometry, error)) {
    error = path + ": " + error;
    good = false;
  }
  if (!good) {
    os::Close(file);
    file = os::kNoHandle;
  }
  return good;
}

bool ReadGtxHeights(os::Handle file, const SourceGeometry& geometry, std::int32_t row,
                    std::int32_t firstColumn, std::int32_t count, float* heights) {
  // The end of the run is computed in 64 bits, since a large first column plus a large count could
  // overflow 32.
  if (row < 0 || row >= geometry.rows || firstColumn < 0 || count < 0 ||
      static_cast<std::int64_t>(firstColumn) + count > geometry.columns) {
    return false;
  }
  const std::size_t length = 4 * static_cast<std::size_t>(count);
  std::vector<unsigned char> bytes(length);
  // With 361 columns, row 2 from column 10 starts at byte 40 + 4 * (2 * 361 + 10) = 2968.
  const std::uint64_t at = kGtxHeaderSize + 4 * (static_cast<std::uint64_t>(row) *
                                                     static_cast<std::uint64_t>(geometry.columns) +
                                                 static_cast<std::uint64_t>(firstColumn));
  if (!os::ReadFully(file, bytes.data(), length, at)) return false;
  for (std::size_t c = 0; c < static_cast<std::size_t>(count); ++c) {
    heights[c] = conversion::LoadBeF32(bytes.data() + 4 * c);
  }
  return true;
}

std::int32_t ColumnsPerTurn(const SourceGeometry& geometry) {
  const double turn = std::round(360.0 / geometry.lonSpacing);
  // The upper bound also keeps the final cast within 32 bits.
  if (turn < 1.0 || turn > static_cast<double>(geometry.columns)) return 0;
  if (std::fabs(turn * geometry.lonSpacing - 360.0) > kSlack * geometry.lonSpacing) return 0;
  return static_cast<std::int32_t>(turn);
}

}  // namespace hovra::cli
