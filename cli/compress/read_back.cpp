#include "cli/compress/read_back.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/compress/float_source.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

namespace cv = conversion;

// The zoned file's geometry and zone count as discovery would read them.
// False with a message when they do not fit the source.
bool ReadZonedRecord(os::Handle file, const std::string& path, const ::GridHeader& source,
                     std::int32_t& zoneCount, std::string& error) {
  ::GridHeader header{};
  // Compared as bytes, so the header must be an exact copy: an origin of -0.0 does not match 0.0.
  if (!cv::ReadZonedGrid(file, header, zoneCount) ||
      std::memcmp(&header, &source, sizeof source) != 0) {
    error = path + ": does not hold the source's header and a zone count";
    return false;
  }
  // The length of the file that is open, not of whatever the name reaches now.
  const std::int64_t length = os::FileSize(file);
  const std::uint64_t expected = zoneCount < 1 ? 0 : cv::ZonedGridSize(source, zoneCount);
  if (length < 0 || expected == 0 || static_cast<std::uint64_t>(length) != expected) {
    error = path + ": its length does not match its zone count " + std::to_string(zoneCount);
    return false;
  }
  return true;
}

}  // namespace

double ReadBackTolerance(float readHeight) {
  const float magnitude = std::fabs(readHeight);
  const double halfUlp =
      0.5 * (static_cast<double>(std::nextafter(magnitude, INFINITY)) - double{magnitude});
  return 0.0001 + 1e-7 + halfUlp;
}

std::int32_t CountReadBackRow(ReadBackResult& result, const float* got, const float* want,
                              std::int32_t count, std::int32_t row, bool stopAtFirstMiss,
                              double& limit) {
  const auto nodes = static_cast<std::size_t>(count);
  // A node changes the result only when it misses by more than the least
  // tolerance or by more than the largest miss so far (or by NaN).
  std::size_t col = cv::FirstDifferenceBeyond(got, want, nodes, limit);
  while (col < nodes) {
    const auto c = static_cast<std::int32_t>(col);
    if (CountReadBackNode(result, got[col], want[col], c, row) && stopAtFirstMiss) return c;
    limit = std::min(result.largestError, 0.0001 + 1e-7);
    ++col;
    col += cv::FirstDifferenceBeyond(got + col, want + col, nodes - col, limit);
  }
  return -1;
}

bool ReadBack(const std::string& zonedPath, const std::string& sourcePath,
              const ::GridHeader& header, const std::vector<float>& heldCells,
              ProgressBar& progress, ReadBackResult& result, std::string& error) {
  const os::Handle zoned = os::OpenForReading(zonedPath.c_str());
  const os::Handle source = heldCells.empty() ? os::OpenForReading(sourcePath.c_str()) : -1;
  std::int32_t zoneCount = 0;
  bool good = zoned >= 0 && (source >= 0 || !heldCells.empty());
  if (!good) error = zonedPath + ": cannot be read back";
  good = good && ReadZonedRecord(zoned, zonedPath, header, zoneCount, error);
  ReadBackResult r;
  r.zoneCount = zoneCount;
  progress.total = header.rowCount;
  const std::size_t stride = static_cast<std::size_t>(header.columnCount) + 1;
  // Row by row: the nodes as a lookup reads them against the source's.
  cv::ZonedRowReader reader(zoned, header, zoneCount);
  std::vector<float> nodes;
  std::vector<float> read;
  double limit = -1.0;
  for (std::int32_t row = 0; good && row < header.rowCount; ++row) {
    const float* want = heldCells.data() + static_cast<std::size_t>(row) * stride;
    if (heldCells.empty()) {
      good = ReadFloatRow(source, header, row, read);
      if (!good) error = sourcePath + ": read failed";
      want = read.data();
    }
    good = good && reader.Read(row, nodes);
    if (good) CountReadBackRow(r, nodes.data(), want, header.columnCount, row, false, limit);
    UpdateProgress(progress, row + 1);
  }
  if (good) FinishProgress(progress);
  if (zoned >= 0) os::Close(zoned);
  if (source >= 0) os::Close(source);
  if (good) result = r;
  return good;
}

}  // namespace hovra::cli
