#include "cli/compress/grid_compression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/compress/float_source.h"
#include "cli/compress/read_back.h"
#include "cli/compress/zone_search.h"
#include "cli/compress/zoned_grid_writer.h"
#include "cli/conversion/staged_output.h"
#include "hovra32.h"

namespace hovra::cli {

namespace {

// Beyond this many blocks per axis no block can grow smaller along the
// grid's longer axis; n x n must also count in an int32.
std::int32_t MostZonesPerAxis(const ::GridHeader& header) {
  return std::min<std::int32_t>(std::max(header.columnCount, header.rowCount), 46340);
}

// Whether the compressor can encode a height against some base: it writes
// heights below 1e-10 m in magnitude as their zone's base, and a NaN as
// neither, so no other zone count mends a node holding one.
bool CanEncode(float height) {
  return std::isfinite(height) && !(static_cast<double>(std::fabs(height)) < 1e-10);
}

std::string DescribeMiss(const ReadBackResult& r, std::int32_t n) {
  char text[400];
  std::snprintf(text, sizeof text,
                "with %d zones per axis, %lld nodes read back beyond 0.0001 m (largest %.6g m at "
                "column %d, row %d, whose height is %g m)%s",
                n, static_cast<long long>(r.failures), r.largestError, r.worstCol, r.worstRow,
                double{r.worstSource},
                CanEncode(r.worstSource)
                    ? ""
                    : "; the compressor writes a height below 1e-10 m as its zone's base and "
                      "cannot write a NaN (`hovra import` stores 0 m as 1e-9 m)");
  return text;
}

// Writes the zoned grid under n to a staging file beside the output, reads it
// back, and puts it in place when every node is within its tolerance.
// `passed` tells whether it did; false with a message on an error.
bool WriteAndCheck(const CompressRequest& request, const ::GridHeader& header, std::int32_t n,
                   bool& passed, ReadBackResult& readBack, std::string& error) {
  StagedOutput out;
  if (!BeginStagedOutput(request.output, out, error)) return false;
  // The library creates the file itself: the staging file only reserves its
  // name.
  conversion::Close(out.file);
  out.file = -1;
  ProgressBar writing = TerminalProgressBar("writing n=" + std::to_string(n), 0);
  ProgressBar checking = TerminalProgressBar("reading back  ", 0);
  bool good = WriteZonedGrid(out.path, n, writing, error) &&
              ReadBack(out.path, request.source, header, checking, readBack, error);
  passed = good && readBack.failures == 0;
  if (passed) return CommitStagedOutput(out, error);
  DiscardStagedOutput(out);
  return good;
}

bool Compress(const CompressRequest& request, const HeldGrid& grid, CompressReport& report,
              std::string& error) {
  const ::GridHeader& header = grid.header;
  const std::int32_t most = MostZonesPerAxis(header);
  for (std::int32_t from = 1;;) {
    std::int32_t n = 0;
    if (request.zones) {
      std::int32_t failing = -1;
      if (!AllZonesPass(*request.zones, failing)) {
        error = "with " + std::to_string(*request.zones) + " zones per axis, zone " +
                std::to_string(failing) +
                " fails the range check (its heights span 6.553 m or more)";
        return false;
      }
      n = *request.zones;
    } else {
      n = FindPassingZoneCount(grid, from, most);
      if (n == 0) {
        error = "no zone count from " + std::to_string(from) + " to " + std::to_string(most) +
                " per axis passes the range check";
        return false;
      }
    }
    bool passed = false;
    ReadBackResult readBack;
    if (!WriteAndCheck(request, header, n, passed, readBack, error)) return false;
    ++report.writes;
    if (passed) {
      report.zonesPerAxis = n;
      report.largestError = readBack.largestError;
      return true;
    }
    if (request.zones || n == most || !CanEncode(readBack.worstSource)) {
      error = DescribeMiss(readBack, n);
      return false;
    }
    from = n + 1;
  }
}

}  // namespace

bool CompressGrid(const CompressRequest& request, CompressReport& report, std::string& error) {
  if (!CheckTarget(request.output, request.source, request.force, error)) return false;
  HeldGrid grid;
  CompressReport result;
  if (!CheckFloatSource(request.source, grid.header, result.sourceBytes, error)) return false;
  const ::GridHeader& header = grid.header;
  if (request.zones && *request.zones > MostZonesPerAxis(header)) {
    error = "--zones: at most " + std::to_string(MostZonesPerAxis(header)) + " for this grid";
    return false;
  }
  if (!request.zones && !ReadFloatCells(request.source, header, grid.cells)) {
    error = request.source + ": read failed";
    return false;
  }
  const std::int32_t source = EnableTrnFile(request.source.c_str());
  if (source < 0) {
    error = request.source + ": the compressor cannot open it";
    return false;
  }
  result.columns = header.columnCount;
  result.rows = header.rowCount;
  const bool done = Compress(request, grid, result, error);
  DisableTrnFile(source);
  if (!done) return false;
  std::error_code failure;
  result.outputBytes = std::filesystem::file_size(request.output, failure);
  report = result;
  return true;
}

}  // namespace hovra::cli
