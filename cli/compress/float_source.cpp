/*
 * Checks a float grid file and reads its cells, one row at a time or all at once. The check comes
 * first: both readers take the header it accepted and derive their sizes and offsets from it
 * without testing the dimensions again. A row is one cell longer than the column count, and
 * callers step through held cells with that same stride. The row reader serves sources that are
 * not held in memory, so that they can still be scanned and compared.
 */
#include "cli/compress/float_source.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>

#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace cv = conversion;

bool CheckFloatSource(const std::string& path, ::GridHeader& header, std::uint64_t& size,
                      std::string& error) {
  // The handle is closed as soon as the prefix is read, so none of the later returns has to
  // release it.
  const os::Handle file = os::OpenForReading(path.c_str());
  if (file < 0) {
    error = path + ": cannot be opened for reading: " + os::DescribeOpenFailure(path.c_str());
    return false;
  }
  // The smallest grid accepted, 22 columns by 3 rows, has 4 * 22 + 8 + 4 * 23 * 3 = 372 bytes, so
  // a file too short to fill this buffer cannot be a valid one.
  unsigned char prefix[96];
  const bool complete = os::ReadFully(file, prefix, sizeof prefix, 0);
  os::Close(file);
  std::error_code failure;
  const std::uintmax_t length = std::filesystem::file_size(path, failure);
  ::GridHeader h{};
  if (!complete || failure || !cv::DecodeGridPrefix(prefix, sizeof prefix, h)) {
    error = path + ": not a grid file (no \"GEOID\" and header)";
    return false;
  }
  if (h.columnCount < cv::kMinColumns || h.rowCount < cv::kMinRows) {
    error = path + ": " + std::to_string(h.columnCount) + " columns and " +
            std::to_string(h.rowCount) + " rows; a grid needs at least " +
            std::to_string(cv::kMinColumns) + " columns and " + std::to_string(cv::kMinRows) +
            " rows";
    return false;
  }
  // Written as !(x > 0) so that a NaN spacing is refused along with zero and negative ones; `x <=
  // 0` would let it through.
  if (!std::isfinite(h.lonOrigin) || !std::isfinite(h.latOrigin) || !(h.lonSpacing > 0.0f) ||
      !(h.latSpacing > 0.0f) || !std::isfinite(h.lonSpacing) || !std::isfinite(h.latSpacing)) {
    error = path + ": the header's origins must be finite and its spacings positive";
    return false;
  }
  // Widened before the 1 is added, which would overflow at the largest int32 column count. A grid
  // of 46340 x 46340 has 2147441940 cells and passes; 46341 x 46341 has 2147534622 and is refused.
  const std::uint64_t cells =
      (static_cast<std::uint64_t>(h.columnCount) + 1) * static_cast<std::uint64_t>(h.rowCount);
  if (cells > static_cast<std::uint64_t>(INT32_MAX)) {
    error = path + ": more cells than the compressor can count";
    return false;
  }
  if (length != cv::FloatGridSize(h)) {
    error = path + ": " + std::to_string(length) + " bytes, but a float grid of " +
            std::to_string(h.columnCount) + " x " + std::to_string(h.rowCount) + " nodes has " +
            std::to_string(cv::FloatGridSize(h));
    return false;
  }
  // The outputs are set only here, so a refused file leaves the caller's values as they were.
  header = h;
  size = length;
  return true;
}

// The row is tested before its offset is used, and `cells` is left unchanged on failure.
bool ReadFloatRow(os::Handle file, const ::GridHeader& header, std::int32_t row,
                  std::vector<float>& cells) {
  const std::size_t count = static_cast<std::size_t>(header.columnCount) + 1;
  std::vector<unsigned char> bytes(4 * count);
  if (row < 0 || row >= header.rowCount ||
      !os::ReadFully(file, bytes.data(), bytes.size(), cv::FloatCellOffset(header, 0, row))) {
    return false;
  }
  cells.resize(count);
  cv::DecodeFloatCells(bytes.data(), count, cells.data());
  return true;
}

// After a failed open or read `cells` still has its full size. CompressGrid relies on that to tell
// a read failure, which ends the run, from cells that do not fit in memory, which a given zone
// count can do without.
bool ReadFloatCells(const std::string& path, const ::GridHeader& header,
                    std::vector<float>& cells) {
  const os::Handle file = os::OpenForReading(path.c_str());
  const std::size_t stride = static_cast<std::size_t>(header.columnCount) + 1;
  const std::size_t count = stride * static_cast<std::size_t>(header.rowCount);
  cells.clear();
  cells.reserve(count);
  // On large pages: far fewer faults as the cells fill it.
  os::AdviseLargePages(cells.data(), count * sizeof(float));
  // Stays within the reserved capacity, so the block just advised is not moved; this is the first
  // write to it.
  cells.resize(count);
  // The cells lie one after another from the first row's: read in large
  // pieces straight into place on a host that stores floats as the file
  // does (little-endian), else through a buffer and decoded.
  constexpr std::size_t kPiece = std::size_t{1} << 20;  // cells per read
  constexpr bool kInPlace = std::endian::native == std::endian::little;
  std::vector<unsigned char> bytes(kInPlace ? 0 : 4 * std::min(count, kPiece));
  const std::uint64_t start = cv::FloatCellOffset(header, 0, 0);
  bool good = file >= 0;
  // 2500000 cells are read as 1048576, 1048576 and 402848.
  for (std::size_t at = 0; good && at < count; at += kPiece) {
    const std::size_t piece = std::min(kPiece, count - at);
    // Computed in 64 bits, because 4 bytes for each of up to 2147483647 cells exceed a 32-bit
    // size_t.
    const std::uint64_t offset = start + 4 * static_cast<std::uint64_t>(at);
    if constexpr (kInPlace) {
      good = os::ReadFully(file, reinterpret_cast<unsigned char*>(cells.data() + at), 4 * piece,
                           offset);
    } else {
      good = os::ReadFully(file, bytes.data(), 4 * piece, offset);
      if (good) cv::DecodeFloatCells(bytes.data(), piece, cells.data() + at);
    }
  }
  if (file >= 0) os::Close(file);
  return good;
}

}  // namespace hovra::cli
