#include "cli/compress/read_back.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/compress/float_source.h"

namespace hovra::cli {

namespace {

namespace cv = conversion;

// The zoned file's geometry and zone count as discovery would read them.
// False with a message when they do not fit the source.
bool ReadZonedRecord(cv::FileHandle file, const std::string& path, const ::GridHeader& source,
                     cv::ZonedGrid& grid, std::string& error) {
  if (!cv::ReadZonedGrid(file, grid) ||
      std::memcmp(&grid.header, &source, sizeof source) != 0) {
    error = path + ": does not hold the source's header and a zone count";
    return false;
  }
  std::error_code failure;
  const std::uintmax_t length = std::filesystem::file_size(path, failure);
  const std::uint64_t expected = grid.zoneCount < 1 ? 0 : cv::ZonedGridSize(source, grid.zoneCount);
  if (failure || expected == 0 || length != expected) {
    error = path + ": its length does not match its zone count " + std::to_string(grid.zoneCount);
    return false;
  }
  return true;
}

}  // namespace

double ReadBackTolerance(float readHeight) {
  const float magnitude = std::fabs(readHeight);
  const double halfUlp =
      0.5 * (static_cast<double>(std::nextafter(magnitude, INFINITY)) - double{magnitude});
  return 0.0001 + 1e-8 + halfUlp;
}

bool ReadBack(const std::string& zonedPath, const std::string& sourcePath,
              const ::GridHeader& header, ProgressBar& progress, ReadBackResult& result,
              std::string& error) {
  const cv::FileHandle zoned = cv::OpenForReading(zonedPath);
  const cv::FileHandle source = cv::OpenForReading(sourcePath);
  cv::ZonedGrid record;
  bool good = zoned >= 0 && source >= 0;
  if (!good) error = zonedPath + ": cannot be read back";
  good = good && ReadZonedRecord(zoned, zonedPath, header, record, error);
  ReadBackResult r;
  r.zoneCount = record.zoneCount;
  progress.total = header.rowCount;
  // Three rows at a time, read by the library in 3 x 3 windows.
  std::vector<float> rows[3];
  for (std::int32_t row0 = 0; good && row0 < header.rowCount; row0 += 3) {
    const int height = static_cast<int>(std::min<std::int32_t>(3, header.rowCount - row0));
    for (int r3 = 0; good && r3 < height; ++r3) {
      good = ReadFloatRow(source, header, row0 + r3, rows[r3]);
      if (!good) error = sourcePath + ": read failed";
    }
    for (std::int32_t col0 = 0; good && col0 < header.columnCount; col0 += 3) {
      float nodes[3][3];
      cv::ReadZonedWindow(zoned, record, col0, row0, nodes);
      for (int r3 = 0; r3 < height; ++r3) {
        for (int c3 = 0; c3 < 3 && col0 + c3 < header.columnCount; ++c3) {
          const float want = rows[r3][static_cast<std::size_t>(col0 + c3)];
          const float got = nodes[r3][c3];
          const double difference = std::fabs(double{got} - double{want});
          const double miss = std::isnan(difference) ? INFINITY : difference;
          if (miss > ReadBackTolerance(got)) ++r.failures;
          if (miss > r.largestError || r.worstCol < 0) {
            r.largestError = miss;
            r.worstCol = col0 + c3;
            r.worstRow = row0 + r3;
            r.worstSource = want;
          }
        }
      }
    }
    UpdateProgress(progress, row0 + height);
  }
  if (good) FinishProgress(progress);
  if (zoned >= 0) cv::Close(zoned);
  if (source >= 0) cv::Close(source);
  if (good) result = r;
  return good;
}

}  // namespace hovra::cli
