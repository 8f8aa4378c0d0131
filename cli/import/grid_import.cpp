#include "cli/import/grid_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "cli/import/height_source.h"
#include "cli/staging/progress_bar.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

::GridHeader OutputHeader(const SourceGeometry& source, const NodeSelection& s) {
  ::GridHeader header{};
  header.columnCount = s.columns;
  header.rowCount = s.rows;
  header.lonOrigin = static_cast<float>(s.lonOrigin);
  header.lonSpacing = static_cast<float>(source.lonSpacing);
  header.latOrigin = static_cast<float>(s.latOrigin);
  header.latSpacing = static_cast<float>(source.latSpacing);
  return header;
}

// Output columns converted at a time: an import's memory stays the same
// whatever the size of the grid or the region.
constexpr std::int32_t kChunkColumns = 1 << 16;

// The source heights of output columns first ... first + count - 1 of output
// row `row`, each run of consecutive source columns in one positioned read:
// only the region's nodes are read.
bool ReadSourceHeights(HeightSource& source, const NodeSelection& s, std::int32_t row,
                       std::int32_t first, std::int32_t count, std::vector<float>& heights) {
  heights.resize(static_cast<std::size_t>(count));
  for (std::int32_t c = 0; c < count;) {
    const std::int32_t start = SourceColumn(s, first + c);
    // Source columns follow one another up to the turn of a wrapping
    // selection, where they start again at 0.
    std::int32_t run = count - c;
    if (s.turn > 0) run = static_cast<std::int32_t>(std::min<std::int64_t>(run, s.turn - start));
    if (!source.ReadHeights(s.firstRow + row, start, run,
                            heights.data() + static_cast<std::size_t>(c))) {
      return false;
    }
    c += run;
  }
  return true;
}

// The output's heights of output columns first ... of one row, in place of
// the source heights; false with a message at a node without a height when
// there is no fill value.
bool TakeHeights(const ImportRequest& request, const HeightSource& source,
                 const ::GridHeader& header, std::int32_t row, std::int32_t first,
                 std::vector<float>& heights, ImportReport& report, std::string& error) {
  for (std::size_t i = 0; i < heights.size(); ++i) {
    float height = heights[i];
    if (!source.IsNoData(height)) {
      height = static_cast<float>(height * report.units.metres);
    } else {
      if (!request.fill) {
        const double column = static_cast<double>(first) + static_cast<double>(i);
        // A raster's no-data nodes read as NaN; other values are shown.
        char value[40] = "";
        if (!std::isnan(height)) {
          std::snprintf(value, sizeof value, " (%g)", static_cast<double>(height));
        }
        char text[240];
        std::snprintf(text, sizeof text,
                      "node at longitude %g, latitude %g has no height%s; give --fill "
                      "HEIGHT to store a height there",
                      header.lonOrigin + column * double{header.lonSpacing},
                      header.latOrigin + row * double{header.latSpacing}, value);
        error = request.source + ": " + text;
        return false;
      }
      height = *request.fill;
      ++report.filled;
    }
    if (static_cast<double>(std::fabs(height)) < 1e-10) {
      height = std::copysign(kSmallestStoredHeight, height);
      ++report.nudged;
    }
    heights[i] = height;
    if (std::fabs(height) > std::fabs(report.largest.height)) {
      const double column = static_cast<double>(first) + static_cast<double>(i);
      report.largest = {height, header.lonOrigin + column * double{header.lonSpacing},
                        header.latOrigin + row * double{header.latSpacing}};
    }
  }
  return true;
}

bool WriteGrid(const ImportRequest& request, HeightSource& source, const NodeSelection& s,
               os::Handle out, ImportReport& report, std::string& error) {
  const std::vector<unsigned char> prefix = conversion::FloatGridPrefix(report.header);
  if (os::Append(out, prefix.data(), prefix.size()) < 0) {
    error = request.output + ": write failed (" + os::DescribeLastError() + ")";
    return false;
  }
  std::vector<float>* held = request.heldCells;
  if (held != nullptr) {
    held->clear();
    try {
      held->reserve((static_cast<std::size_t>(s.columns) + 1) * static_cast<std::size_t>(s.rows));
      // On large pages: far fewer faults as the cells fill it.
      os::AdviseLargePages(held->data(), held->capacity() * sizeof(float));
    } catch (const std::bad_alloc&) {
      held = nullptr;
    } catch (const std::length_error&) {
      held = nullptr;  // more bytes than a 32-bit process can count
    }
  }
  std::vector<float> heights;
  ProgressBar progress = TerminalProgressBar("import", s.rows);
  for (std::int32_t row = 0; row < s.rows; ++row) {
    UpdateProgress(progress, row);
    for (std::int32_t first = 0; first < s.columns; first += kChunkColumns) {
      const std::int32_t count = std::min(kChunkColumns, s.columns - first);
      if (!ReadSourceHeights(source, s, row, first, count, heights)) {
        const std::string why = source.ReadFailure();
        error = request.source + ": read failed" + (why.empty() ? "" : " (" + why + ")");
        return false;
      }
      if (!TakeHeights(request, source, report.header, row, first, heights, report, error)) {
        return false;
      }
      if (held != nullptr) {
        held->insert(held->end(), heights.begin(), heights.end());
        if (first + count == s.columns) held->push_back(heights.back());
      }
      std::vector<unsigned char> bytes = conversion::FloatRowBytes(heights);
      // The row's extra cell, the repeated last node, ends its last piece only.
      if (first + count < s.columns) bytes.resize(bytes.size() - 4);
      if (os::Append(out, bytes.data(), bytes.size()) < 0) {
        error = request.output + ": write failed (" + os::DescribeLastError() + ")";
        return false;
      }
    }
  }
  FinishProgress(progress);
  return true;
}

}  // namespace

bool ImportGrid(const ImportRequest& request, ImportReport& report, std::string& error) {
  if (request.fill && !std::isfinite(*request.fill)) {
    error = "--fill: the height must be a finite number";
    return false;
  }
  if (!CheckTarget(request.output, request.source, request.force, error)) return false;
  const std::unique_ptr<HeightSource> source =
      OpenHeightSource(request.source, request.band, error, request.bandChosen);
  if (source == nullptr) return false;
  HeightUnit units;
  if (request.units) {
    units = *request.units;
  } else if (!UnitFromText(source->UnitText(), units)) {
    error = request.source + ": its heights are in \"" + source->UnitText() +
            "\", not metres, cm, mm, ft or US survey ft; give --units if they are one of these";
    return false;
  }
  const SourceGeometry& geometry = source->geometry();
  NodeSelection selection;
  bool done = SelectNodes(geometry, request.region ? &*request.region : nullptr, selection, error);
  StagedOutput own;
  StagedOutput& out = request.stagedInto != nullptr ? *request.stagedInto : own;
  ImportReport result;
  result.units = units;
  if (done) {
    result.header = OutputHeader(geometry, selection);
    result.bytes = conversion::FloatGridSize(result.header);
    result.widenedFrom = selection.widenedFrom;
    done = BeginStagedOutput(request.output, request.force, out, error) &&
           WriteGrid(request, *source, selection, out.file, result, error) &&
           (request.stagedInto != nullptr || CommitStagedOutput(out, error));
    if (!done) DiscardStagedOutput(out);
  }
  if (done) report = result;
  return done;
}

}  // namespace hovra::cli
