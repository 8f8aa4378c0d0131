// The compressor's calling sequence, as a host runs it, over any object that
// offers the twelve compressor calls by their exported names: the loaded
// shared library, or CoreCompressor over a state of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"

namespace hovra::test {

// The compressor calls on a CompressorState of the caller's.
struct CoreCompressor {
  CompressorState state;

  std::int32_t EnableTrnFile(const char* path) { return hovra::EnableTrnFile(state, path); }
  std::int32_t DisableTrnFile(std::int32_t h) { return hovra::DisableTrnFile(state, h); }
  std::int32_t GetUnitCnt(const char* path) { return hovra::GetUnitCnt(path); }
  void GetIntvl(std::int32_t* rows, std::int32_t* cols) { hovra::GetIntvl(state, rows, cols); }
  void SetIntvl(std::int32_t n) { hovra::SetIntvl(state, n); }
  std::int32_t CheckZone(std::int32_t n, std::int32_t zone) {
    return hovra::CheckZone(state, n, zone);
  }
  std::int32_t NewAGridFile(const char* path) { return hovra::NewAGridFile(state, path); }
  void SecondPhaseWrite(std::int32_t z, std::int32_t n, std::int32_t* rows, std::int32_t* cols) {
    hovra::SecondPhaseWrite(state, z, n, rows, cols);
  }
  std::int32_t WriteZoneTable(std::int32_t zone, std::int32_t n) {
    return hovra::WriteZoneTable(state, zone, n);
  }
  std::int32_t ThirdPhaseWrite(std::int32_t* rows, std::int32_t* cols) {
    return hovra::ThirdPhaseWrite(state, rows, cols);
  }
  std::int32_t ProcessIntTable(std::int32_t col, std::int32_t row) {
    return hovra::ProcessIntTable(state, col, row);
  }
  std::int32_t CloseAGridFile(std::int32_t h) { return hovra::CloseAGridFile(state, h); }
};

// What each call of one conversion returned.
struct ConversionResults {
  std::int32_t source = -1;
  std::int32_t output = -1;
  std::vector<std::int32_t> checks;      // CheckZone per zone
  std::vector<std::int32_t> zoneWrites;  // WriteZoneTable per zone
  std::int32_t separatorWrite = 0;       // ThirdPhaseWrite
  std::int64_t cellsWritten = 0;         // ProcessIntTable calls that gave 2
  std::int64_t cellsFailed = 0;          // ... that gave -1
  std::vector<std::pair<std::int32_t, std::int32_t>> failedCells;  // their (col, row)
  std::int32_t outputClose = 0;
  std::int32_t sourceClose = 0;
};

// Converts `source` into `output` with n x n zones, every call in order.
template <typename Api>
ConversionResults RunConversion(Api& api, const std::string& source, const std::string& output,
                                std::int32_t n) {
  ConversionResults results;
  results.source = api.EnableTrnFile(source.c_str());
  if (results.source < 0) return results;
  std::int32_t rows = 0, cols = 0;
  api.GetIntvl(&rows, &cols);
  api.SetIntvl(n);
  for (std::int32_t z = 0; z < n * n; ++z) results.checks.push_back(api.CheckZone(n, z));
  results.output = api.NewAGridFile(output.c_str());
  if (results.output >= 0) {
    api.SecondPhaseWrite(n * n, n, &rows, &cols);
    for (std::int32_t z = 0; z < n * n; ++z) results.zoneWrites.push_back(api.WriteZoneTable(z, n));
    results.separatorWrite = api.ThirdPhaseWrite(&rows, &cols);
    for (std::int32_t row = 0; row < rows; ++row) {
      for (std::int32_t col = 0; col <= cols; ++col) {
        if (api.ProcessIntTable(col, row) == 2) {
          ++results.cellsWritten;
        } else {
          ++results.cellsFailed;
          results.failedCells.emplace_back(col, row);
        }
      }
    }
    results.outputClose = api.CloseAGridFile(results.output);
  }
  results.sourceClose = api.DisableTrnFile(results.source);
  return results;
}

}  // namespace hovra::test
