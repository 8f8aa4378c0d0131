/*
 * Copies a GTX grid, or a region of it, into a float grid file, row by row. ImportGtx checks the
 * request and the target, opens the source and selects the nodes before it begins a staged output.
 * WriteGrid then appends the prefix and, for each output row, reads a source row, lets TakeRow
 * pick and adjust its heights, and appends the result. The staged file is committed only when all
 * rows are written, and the caller's report is filled only after that.
 */
#include "cli/import/gtx_import.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/conversion/staged_output.h"
#include "cli/import/gtx_reader.h"
#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

// NaN compares unequal to everything, so the isfinite test is what catches it, along with the
// infinities.
bool IsNoData(float height) { return height == kGtxNoData || !std::isfinite(height); }

::GridHeader OutputHeader(const GtxHeader& gtx, const NodeSelection& s) {
  ::GridHeader header{};
  header.columnCount = s.columns;
  header.rowCount = s.rows;
  header.lonOrigin = static_cast<float>(s.lonOrigin);
  header.lonSpacing = static_cast<float>(gtx.lonSpacing);
  header.latOrigin = static_cast<float>(s.latOrigin);
  header.latSpacing = static_cast<float>(gtx.latSpacing);
  return header;
}

// The output's heights of one row, from the source row; false with a message
// at a node without a height when there is no fill value.
bool TakeRow(const ImportRequest& request, const ::GridHeader& header, const NodeSelection& s,
             std::int32_t row, const std::vector<float>& source, std::vector<float>& nodes,
             ImportReport& report, std::string& error) {
  nodes.resize(static_cast<std::size_t>(s.columns));
  for (std::int32_t c = 0; c < s.columns; ++c) {
    float height = source[static_cast<std::size_t>(SourceColumn(s, c))];
    if (IsNoData(height)) {
      if (!request.fill) {
        char text[240];
        std::snprintf(text, sizeof text,
                      "%s: node at longitude %g, latitude %g has no height (%g); give --fill "
                      "HEIGHT to store a height there",
                      request.source.c_str(), header.lonOrigin + c * double{header.lonSpacing},
                      header.latOrigin + row * double{header.latSpacing},
                      static_cast<double>(height));
        error = text;
        return false;
      }
      height = *request.fill;
      ++report.filled;
    }
    // Runs after the fill, so a fill of 0 is changed too: the node is stored as 1e-9 and counts in
    // both `filled` and `nudged`. copysign keeps the sign, so -0.0 becomes -1e-9.
    if (static_cast<double>(std::fabs(height)) < 1e-10) {
      height = std::copysign(kSmallestStoredHeight, height);
      ++report.nudged;
    }
    nodes[static_cast<std::size_t>(c)] = height;
  }
  return true;
}

bool WriteGrid(const ImportRequest& request, std::ifstream& gtx, const GtxHeader& gtxHeader,
               const NodeSelection& s, conversion::FileHandle out, ImportReport& report,
               std::string& error) {
  const std::vector<unsigned char> prefix = conversion::FloatGridPrefix(report.header);
  if (!conversion::Append(out, prefix.data(), prefix.size())) {
    error = request.output + ": write failed";
    return false;
  }
  std::vector<float> source;
  std::vector<float> nodes;
  for (std::int32_t row = 0; row < s.rows; ++row) {
    // `row` counts from the first selected row, so firstRow shifts it to the source's own count:
    // with firstRow 10, output row 0 is source row 10.
    if (!ReadGtxRow(gtx, gtxHeader, s.firstRow + row, source)) {
      error = request.source + ": read failed";
      return false;
    }
    if (!TakeRow(request, report.header, s, row, source, nodes, report, error)) return false;
    const std::vector<unsigned char> bytes = conversion::FloatRowBytes(nodes);
    if (!conversion::Append(out, bytes.data(), bytes.size())) {
      error = request.output + ": write failed";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ImportGtx(const ImportRequest& request, ImportReport& report, std::string& error) {
  // A fill that is not finite would put back the very kind of height that IsNoData singles out.
  if (request.fill && !std::isfinite(*request.fill)) {
    error = "--fill: the height must be a finite number";
    return false;
  }
  if (!CheckTarget(request.output, request.source, request.force, error)) return false;
  std::ifstream gtx;
  GtxHeader gtxHeader;
  if (!OpenGtx(request.source, gtx, gtxHeader, error)) return false;
  NodeSelection selection;
  bool done = SelectNodes(gtxHeader, request.region ? &*request.region : nullptr, selection, error);
  StagedOutput out;
  ImportReport result;
  if (done) {
    result.header = OutputHeader(gtxHeader, selection);
    result.bytes = conversion::FloatGridSize(result.header);
    result.widenedFrom = selection.widenedFrom;
    done = BeginStagedOutput(request.output, out, error) &&
           WriteGrid(request, gtx, gtxHeader, selection, out.file, result, error);
    // The comma expression discards the staged file and then yields false; `error` keeps the
    // message of the step that failed.
    done = done ? CommitStagedOutput(out, error) : (DiscardStagedOutput(out), false);
  }
  if (done) report = result;
  return done;
}

}  // namespace hovra::cli
