// hovra export GRID OUT [--format NAME] [--force]: a zoned grid file written
// back as a float raster through GDAL, every node as the library reads it,
// so that a grid can be looked at in QGIS or used by PROJ.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/messages.h"
#include "cli/raster/output_formats.h"
#include "cli/raster/raster_file.h"
#include "cli/staging/leftover_files.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

namespace cv = conversion;

constexpr char kCommand[] = "hovra export";

// Nodes without a height, as GTX files mark them.
constexpr float kNoData = -88.8888f;

void PrintHelp(std::FILE* to) {
  std::fprintf(
      to,
      "Usage: hovra export GRID OUT [--format NAME] [--force]\n"
      "  Writes the zoned grid file GRID as a float raster OUT through GDAL: every node as\n"
      "  the library reads it, a node without a height as -88.8888 (the raster's no-data\n"
      "  value), pixel centres on the nodes, WGS 84 longitude/latitude where the format\n"
      "  keeps a coordinate system; a grid around the whole Earth starts at 180 W. The\n"
      "  formats are those that hold float32 heights in one file: %s.\n"
      "  OUT's extension chooses the format; --format NAME names it instead. OUT is read\n"
      "  back and every node compared before it is put in place; --force replaces an\n"
      "  existing OUT.\n",
      OutputFormatList(kWrittenByExport).c_str());
}

constexpr KnownOption kOptions[] = {
    {"format", 1},
    {"force", 0},
    {"help", 0},
    {"h", 0},
};

#if defined(HOVRA_HAVE_GDAL)
// Where the exported columns start. A grid around the whole Earth with a
// closing column (C - 1 columns span 360 degrees, as in 0 ... 360) is
// exported from the node at or just east of 180 W, since PROJ reads a global
// grid of another origin one column off west of 0. Column j of the export is
// then column (j - shift) mod (C - 1) of the grid.
struct ColumnLayout {
  double lonOrigin = 0.0;
  std::int64_t shift = 0;
  std::int64_t turn = 0;  // columns in 360 degrees; 0: the columns as they are
};

ColumnLayout ExportedColumns(const ::GridHeader& h) {
  ColumnLayout layout;
  layout.lonOrigin = h.lonOrigin;
  const double dx = h.lonSpacing;
  const double turns = 360.0 / dx;
  const double columns = std::nearbyint(turns);
  if (!(std::fabs(turns - columns) < 1e-6) || h.columnCount - 1 != columns) return layout;
  const double steps = std::floor((static_cast<double>(h.lonOrigin) + 180.0) / dx + 1e-9);
  if (steps == 0.0 || !(std::fabs(steps) <= columns)) return layout;
  layout.shift = static_cast<std::int64_t>(steps);
  layout.turn = static_cast<std::int64_t>(columns);
  layout.lonOrigin = static_cast<double>(h.lonOrigin) - steps * dx;
  return layout;
}

// The grid's geometry, zone count and every node, checked to be a complete
// zoned grid file of a usable geometry.
bool ReadGrid(const std::string& path, ::GridHeader& h, FloatRaster& raster, std::int64_t& missing,
              std::string& error) {
  const os::Handle file = os::OpenForReading(path.c_str());
  if (file < 0) {
    error = path + ": cannot be opened for reading: " + os::DescribeOpenFailure(path.c_str());
    return false;
  }
  std::int32_t zoneCount = 0;
  bool good = cv::ReadZonedGrid(file, h, zoneCount);
  if (!good) {
    error = path + ": not a zoned grid file (no \"GEOID\", header and zone count)";
  } else if (h.columnCount < 1 || h.rowCount < 1 || zoneCount < 1 || !(h.lonSpacing > 0.0f) ||
             !(h.latSpacing > 0.0f)) {
    error = path + ": its header gives no grid to export";
    good = false;
  } else if (static_cast<std::uint64_t>(os::FileSize(file)) != cv::ZonedGridSize(h, zoneCount)) {
    error = path + ": " + std::to_string(os::FileSize(file)) + " bytes, but its header and zone " +
            "count call for " + std::to_string(cv::ZonedGridSize(h, zoneCount));
    good = false;
  }
  if (good) {
    raster.width = h.columnCount;
    raster.height = h.rowCount;
    raster.noData = kNoData;
    raster.values.resize(static_cast<std::size_t>(h.columnCount) *
                         static_cast<std::size_t>(h.rowCount));
    const ColumnLayout layout = ExportedColumns(h);
    cv::ZonedRowReader reader(file, h, zoneCount);
    std::vector<float> nodes;
    for (std::int32_t row = 0; good && row < h.rowCount; ++row) {
      good = reader.Read(row, nodes) && nodes.size() == static_cast<std::size_t>(h.columnCount);
      // Lines run from the north; rows from the south.
      float* line =
          raster.values.data() + static_cast<std::size_t>(h.rowCount - 1 - row) * h.columnCount;
      for (std::int64_t j = 0; good && j < h.columnCount; ++j) {
        const std::int64_t c =
            layout.turn == 0 ? j : ((j - layout.shift) % layout.turn + layout.turn) % layout.turn;
        const float node = nodes[static_cast<std::size_t>(c)];
        const bool none = node == cv::kNoValue;
        line[j] = none ? kNoData : node;
        missing += none ? 1 : 0;
      }
    }
    if (!good) error = path + ": read failed";
  }
  os::Close(file);
  if (!good) return false;
  // Pixel centres on the nodes: the corner lies half a spacing west and
  // north of the north-west node.
  const double dx = h.lonSpacing, dy = h.latSpacing;
  const double north = static_cast<double>(h.latOrigin) + (h.rowCount - 1) * dy;
  raster.transform = {ExportedColumns(h).lonOrigin - dx / 2, dx, 0.0, north + dy / 2, 0.0, -dy};
  return true;
}
#endif

int Run([[maybe_unused]] const Arguments& args) {
#if !defined(HOVRA_HAVE_GDAL)
  return ReportFailure(kCommand, "this hovra is built without GDAL: no export");
#else
  if (args.positionals.size() != 2) return ReportUsageError(kCommand, "expected GRID and OUT");
  const std::string grid = args.positionals[0];
  const std::string out = args.positionals[1];
  const OutputFormat* chosen = nullptr;
  std::string error;
  if (!ChooseOutputFormat(out, args.Value("format"), "export", kWrittenByExport, chosen, error)) {
    return ReportUsageError(kCommand, error);
  }
  const std::string format = chosen->driver;
  if (!CheckTarget(out, grid, args.Has("force"), error)) return ReportFailure(kCommand, error);
  ::GridHeader zonedHeader{};
  FloatRaster raster;
  std::int64_t missing = 0;
  if (!ReadGrid(grid, zonedHeader, raster, missing, error)) return ReportFailure(kCommand, error);
  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(out));
  StagedOutput staged;
  if (!BeginStagedOutput(out, args.Has("force"), staged, error)) {
    return ReportFailure(kCommand, error);
  }
  if (!WriteFloatRaster(format, raster, {staged.file, staged.path, out}, error) ||
      !CommitStagedOutput(staged, error)) {
    return ReportFailure(kCommand, error);
  }
  std::printf("%s: %d x %d nodes as %s, %lld without a height\n", out.c_str(), raster.width,
              raster.height, format.c_str(), static_cast<long long>(missing));
  return kExitSuccess;
#endif
}

}  // namespace

extern const Command kExportCommand = {
    .name = "export",
    .title = kCommand,
    .summary = "a zoned grid file as a float raster (GTX or GeoTIFF) through GDAL",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
