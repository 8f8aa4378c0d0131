#include "cli/compress/grid_compression.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/compress/float_source.h"
#include "cli/compress/read_back.h"
#include "cli/compress/read_back_in_memory.h"
#include "cli/compress/zone_screen.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

// Whether the compressor can encode a height against some base: it writes
// heights below 1e-10 m in magnitude as their zone's base, so no other zone
// count mends a node holding one. (Heights that are not finite are refused
// before any zone count is tried.)
bool CanEncode(float height) { return !(static_cast<double>(std::fabs(height)) < 1e-10); }

std::string DescribeMiss(const ReadBackResult& r, std::int32_t n) {
  char text[400];
  std::snprintf(text, sizeof text,
                "with %d zones per axis, %lld nodes read back beyond 0.0001 m (largest %.6g m at "
                "column %d, row %d, whose height is %g m)%s",
                n, static_cast<long long>(r.failures), r.largestError, r.worstCol, r.worstRow,
                double{r.worstSource},
                CanEncode(r.worstSource)
                    ? ""
                    : "; the compressor writes a height below 1e-10 m as its zone's base "
                      "(`hovra import` stores 0 m as 1e-9 m)");
  return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the zoned grid under n to a staging file beside the output, reads it
// back, and puts it in place when every zone passes the range check and
// every node is within its tolerance. `passed` tells whether it did, and
// `failingZone` names the first zone that fails the range check (-1 when
// none does); false with a message on an error.
bool WriteAndCheck(const CompressRequest& request, const HeldGrid& grid, std::int32_t n,
                   bool& passed, std::int32_t& failingZone, ReadBackResult& readBack,
                   CompressReport& report, std::string& error) {
  StagedOutput out;
  if (!BeginStagedOutput(request.output, request.force, out, error)) return false;
  passed = false;
  // The library's writer opens the file itself; the staging file's handle
  // holds its lock meanwhile. It gives byte for byte what the exported
  // compressor's calling sequence gives, in large writes, from the held
  // cells when there are any.
  ProgressBar writing = TerminalProgressBar("writing n=" + std::to_string(n), 1);
  UpdateProgress(writing, 0);
  auto start = std::chrono::steady_clock::now();
  bool good =
      conversion::WriteZonedGrid(request.source, out.path, n, failingZone, error, grid.cells);
  report.writeSeconds += SecondsSince(start);
  if (!good) error = request.output + ": " + error;
  if (good) FinishProgress(writing);
  if (good && failingZone < 0) {
    ProgressBar checking = TerminalProgressBar("reading back n=" + std::to_string(n), 0);
    start = std::chrono::steady_clock::now();
    good = ReadBack(out.path, request.source, grid.header, grid.cells, checking, readBack, error);
    report.readBackSeconds += SecondsSince(start);
    passed = good && readBack.failures == 0;
  }
  ++report.writes;
  error = NamedAsTarget(out, error);
  if (passed && request.stagedInto != nullptr) {
    MoveStagedOutput(out, *request.stagedInto);
    return true;
  }
  if (passed) return CommitStagedOutput(out, error);
  DiscardStagedOutput(out);
  return good;
}

// The smallest n from 1 up whose every zone passes the range check and whose
// every node reads back within its tolerance, both decided on the held
// heights without writing. 0 with a message when none does.
std::int32_t ChooseZoneCount(const HeldGrid& grid, CompressReport& report, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t most = MostZonesPerAxis(grid.header);
  ZoneScreen screen = MakeZoneScreen(grid);
  ProgressBar searching = TerminalProgressBar("zone search", most);
  std::int32_t chosen = 0;
  // Each n in turn: decided by the range check on the held heights (the
  // screen), then by the read-back of the nodes next to block edges, the
  // only ones a passing count can encode against another block's base, and
  // last by the read-back of every node.
  for (std::int32_t n = 1; n <= most && chosen == 0; ++n) {
    UpdateProgress(searching, n);
    if (!ScreenPasses(screen, n)) continue;
    ++report.candidates;
    if (EdgeNodeMisses(grid, n)) continue;
    const ReadBackResult first = ReadBackInMemory(grid, n, true, &screen.passed);
    if (first.failures == 0) {
      chosen = n;
    } else if (!CanEncode(first.worstSource)) {
      error = DescribeMiss(ReadBackInMemory(grid, n, false), n);
      break;
    }
  }
  if (chosen == 0 && error.empty()) {
    // Why the count that puts every node in a block of its own fails.
    error = ScreenPasses(screen, most) ? DescribeMiss(ReadBackInMemory(grid, most, false), most)
                                       : "no zone count from 1 to " + std::to_string(most) +
                                             " per axis passes the range check";
  }
  if (chosen != 0) FinishProgress(searching);
  report.searchSeconds = SecondsSince(start);
  return chosen;
}

bool Compress(const CompressRequest& request, const HeldGrid& grid, CompressReport& report,
              std::string& error) {
  const std::int32_t n = request.zones ? *request.zones : ChooseZoneCount(grid, report, error);
  if (n == 0) return false;
  bool passed = false;
  std::int32_t failing = -1;
  ReadBackResult readBack;
  if (!WriteAndCheck(request, grid, n, passed, failing, readBack, report, error)) return false;
  if (failing >= 0) {
    // The search decides the range check as CheckZone does, so only a given
    // count gets here.
    error = "with " + std::to_string(n) + " zones per axis, zone " + std::to_string(failing) +
            " fails the range check (its heights span 6.553 m or more)";
    return false;
  }
  if (!passed) {
    error = DescribeMiss(readBack, n);
    return false;
  }
  report.zonesPerAxis = n;
  report.largestError = readBack.largestError;
  return true;
}

// The first node, in row order, whose height is not a finite number: from
// the held cells, or read row by row when none are held. False when every
// node's height is finite (or, with a message, when a row cannot be read).
bool FindNonFiniteNode(const std::string& source, const HeldGrid& grid, Node& node, float& value,
                       std::string& error) {
  const ::GridHeader& h = grid.header;
  const std::size_t stride = static_cast<std::size_t>(h.columnCount) + 1;
  const os::Handle file = grid.cells.empty() ? os::OpenForReading(source.c_str()) : os::kNoHandle;
  std::vector<float> read;
  bool found = false;
  for (std::int32_t row = 0; row < h.rowCount && !found; ++row) {
    const float* cells = grid.cells.data() + static_cast<std::size_t>(row) * stride;
    if (grid.cells.empty()) {
      if (!ReadFloatRow(file, h, row, read)) {
        error = source + ": read failed";
        break;
      }
      cells = read.data();
    }
    const std::size_t col =
        conversion::FirstNonFinite(cells, static_cast<std::size_t>(h.columnCount));
    if (col == static_cast<std::size_t>(h.columnCount)) continue;
    node = Node{static_cast<std::int32_t>(col), row};
    value = cells[col];
    found = true;
  }
  if (file >= 0) os::Close(file);
  return found;
}

std::string DescribeNonFinite(const std::string& source, const ::GridHeader& h, const Node& node,
                              float value) {
  char text[300];
  std::snprintf(text, sizeof text,
                "the node at column %d, row %d (longitude %g, latitude %g) has the height %g; "
                "the compressor cannot encode a height that is not a finite number",
                node.col, node.row, h.lonOrigin + node.col * double{h.lonSpacing},
                h.latOrigin + node.row * double{h.latSpacing}, double{value});
  return source + ": " + text;
}

// The source's cells in memory, for the choice of n and, when they fit, for
// the checks of a given n, which then read the source no more. False with a
// message when they do not fit or cannot be read.
bool HoldCells(const std::string& source, HeldGrid& grid, std::string& error) {
  try {
    if (ReadFloatCells(source, grid.header, grid.cells)) return true;
    error = source + ": read failed";
    return false;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // More bytes than a 32-bit process can count.
  }
  grid.cells = {};
  error = source + ": its " + std::to_string(grid.header.columnCount) + " x " +
          std::to_string(grid.header.rowCount) +
          " nodes do not fit in memory for the choice of the zone count; give --zones N";
  return false;
}

}  // namespace

std::vector<ProgressPhase> CompressPhases(const CompressReport& report) {
  return {{"reading", report.holdSeconds},
          {"zone search", report.searchSeconds},
          {"write", report.writeSeconds},
          {"read-back", report.readBackSeconds}};
}

bool CompressGrid(const CompressRequest& request, CompressReport& report, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  if (!CheckTarget(request.output, request.source, request.force, error)) return false;
  HeldGrid grid;
  CompressReport result;
  if (!CheckFloatSource(request.source, grid.header, result.sourceBytes, error)) return false;
  const ::GridHeader& header = grid.header;
  if (request.zones && *request.zones > MostZonesPerAxis(header)) {
    error = "--zones: at most " + std::to_string(MostZonesPerAxis(header)) + " for this grid";
    return false;
  }
  // A given n needs no held cells: a source too large for memory is then
  // checked and read back from its file.
  const std::size_t cellCount = (static_cast<std::size_t>(header.columnCount) + 1) *
                                static_cast<std::size_t>(header.rowCount);
  if (request.heldCells != nullptr && request.heldCells->size() == cellCount) {
    grid.cells = std::move(*request.heldCells);
  } else if (!HoldCells(request.source, grid, error) && (!request.zones || !grid.cells.empty())) {
    return false;
  }
  Node node;
  float value = 0.0f;
  std::string readError;
  if (FindNonFiniteNode(request.source, grid, node, value, readError)) {
    error = DescribeNonFinite(request.source, header, node, value);
    return false;
  }
  if (!readError.empty()) {
    error = readError;
    return false;
  }
  result.columns = header.columnCount;
  result.rows = header.rowCount;
  result.holdSeconds = SecondsSince(start);
  if (!Compress(request, grid, result, error)) return false;
  std::error_code failure;
  result.outputBytes = std::filesystem::file_size(
      request.stagedInto != nullptr ? request.stagedInto->path : request.output, failure);
  report = result;
  return true;
}

}  // namespace hovra::cli
