#include "cli/compress/zoned_grid_writer.h"

#include "hovra32.h"

namespace hovra::cli {

namespace {

bool WriteAfterOpen(const std::string& path, std::int32_t n, ProgressBar& progress,
                    std::string& error) {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  SecondPhaseWrite(n * n, n, &rows, &cols);
  for (std::int32_t z = 0; z < n * n; ++z) {
    if (WriteZoneTable(z, n) != 4) {
      error = path +
              ": writing the zone table failed (the compressor's scratch file lies in the "
              "current directory, which must be writable)";
      return false;
    }
  }
  if (ThirdPhaseWrite(&rows, &cols) != 4) {
    error = path + ": write failed";
    return false;
  }
  const std::int64_t perRow = static_cast<std::int64_t>(cols) + 1;
  progress.total = perRow * rows;
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t col = 0; col <= cols; ++col) {
      if (ProcessIntTable(col, row) != 2) {
        error = path + ": writing cell " + std::to_string(col) + " of row " + std::to_string(row) +
                " failed";
        return false;
      }
    }
    UpdateProgress(progress, perRow * (row + 1));
  }
  FinishProgress(progress);
  return true;
}

}  // namespace

bool WriteZonedGrid(const std::string& path, std::int32_t n, ProgressBar& progress,
                    std::string& error) {
  const std::int32_t output = NewAGridFile(path.c_str());
  if (output < 0) {
    error = path + ": cannot be created";
    return false;
  }
  const bool written = WriteAfterOpen(path, n, progress, error);
  if (CloseAGridFile(output) != 0 && written) {
    error = path + ": closing failed";
    return false;
  }
  return written;
}

}  // namespace hovra::cli
