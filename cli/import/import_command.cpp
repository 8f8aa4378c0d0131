// hovra import SRC OUT [--region WEST SOUTH EAST NORTH] [--fill HEIGHT] [--force]
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/import/grid_import.h"
#include "cli/import/import_options.h"
#include "cli/staging/leftover_files.h"

namespace hovra::cli {

namespace {

constexpr char kCommand[] = "hovra import";

// Kept by hand, so a change to kOptions or to the limits named here, such as the 22 columns, needs
// a change to this text too.
constexpr const char* kUsage =
    "Usage: hovra import SRC OUT [--region WEST SOUTH EAST NORTH] [--fill HEIGHT] [--band N]\n"
    "                            [--units UNIT] [--force]\n"
    "  Converts the geoid grid SRC into the float grid OUT that `hovra compress` takes.\n"
    "  SRC is a GTX file (PROJ's vertical-grid format; its name ends in .gtx), an ISG,\n"
    "  NOAA NGS .bin or NRCan .byn grid (told by its content; read by hovra itself), or,\n"
    "  in a build with GDAL, any other raster GDAL reads in longitude and latitude\n"
    "  (GeoTIFF, netCDF, ASCII grids, ...): nodes where GDAL puts the\n"
    "  pixels' centres, north-up or south-up, the band's no-data value a node without a\n"
    "  height, its scale and offset applied; --band N reads band N (default 1; a raster of\n"
    "  several bands is refused without it). Refused as not geoid heights: datum shift\n"
    "  grids (NTv1, NTv2, CTable, NADCON), PROJ grids whose TYPE is not a geoid model, bands\n"
    "  whose description or unit names offsets, angles or velocities. Heights in cm, mm,\n"
    "  ft or US survey ft (the file's unit) are converted to metres, any other unit is\n"
    "  refused; --units metres|cm|mm|ft|us-ft says the unit in place of the file.\n"
    "  --region keeps the nodes covering the region (degrees;\n"
    "  EAST below WEST crosses the 180-degree meridian); a region narrower than the 22\n"
    "  columns a grid file needs is widened to 22 within SRC, equally on both sides where\n"
    "  SRC allows; it needs 3 rows or more, and WEST and EAST must differ. --fill stores\n"
    "  HEIGHT (metres) at nodes without a height, which are refused otherwise. SRC must be\n"
    "  a regular file, OUT a regular file or absent; --force replaces an existing OUT.\n";

// The number is how many values follow the option: --region takes four, --force none.
constexpr KnownOption kOptions[] = {
    {"region", 4}, {"fill", 1}, {"band", 1}, {"units", 1}, {"force", 0}, {"help", 0}, {"h", 0},
};

// A false return is reported by Run as a usage error, so this checks just the arguments and leaves
// the files to ImportGrid.
bool ReadRequest(const Arguments& args, ImportRequest& request, std::string& error) {
  if (!ReadSourceAndOutput(args, request.source, request.output, error)) return false;
  if (args.Has("region")) {
    // Parsed into a local, so that request.region stays absent, meaning the whole grid, unless the
    // option was given.
    Region r;
    if (!ParseRegion(args.Values("region"), r, error)) return false;
    request.region = r;
  }
  if (!ReadHeightOptions(args, request, error)) return false;
  // Without --band the request keeps its default, band 1.
  if (args.Has("band") && !ParseCount(args.Value("band"), 1, 65535, request.band)) {
    error = "--band takes a band number from 1";
    return false;
  }
  // Noted apart from the number, because an explicit --band 1 admits a raster of several bands
  // while the default 1 does not.
  request.bandChosen = args.Has("band");
  request.force = args.Has("force");
  return true;
}

int Run(const Arguments& args) {
  // stagedInto and heldCells stay null: the command has no further use for the cells and leaves
  // the output's completion to ImportGrid.
  ImportRequest request;
  std::string error;
  if (!ReadRequest(args, request, error)) return ReportUsageError(kCommand, error);
  // Comes before ImportGrid, which stages this run's own output, and takes place even if the
  // import then fails.
  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(request.output));
  ImportReport report;
  if (!ImportGrid(request, report, error)) return ReportFailure(kCommand, error);
  const ::GridHeader& h = report.header;
  std::printf("%s: %d x %d nodes from longitude %g, latitude %g, spacing %g x %g degrees\n",
              request.output.c_str(), h.columnCount, h.rowCount, double{h.lonOrigin},
              double{h.latOrigin}, double{h.lonSpacing}, double{h.latSpacing});
  // widenedFrom is 0 unless the region was widened, so this line appears just in that case.
  if (report.widenedFrom > 0) {
    // Longitude of the last column, which lies columnCount - 1 spacings from the first. From 175
    // with 22 columns of 0.5 it is 175 + 21 * 0.5 = 185.5, printed as -174.5.
    double east = h.lonOrigin + (h.columnCount - 1) * double{h.lonSpacing};
    if (east > 180.0) east -= 360.0;
    std::printf(
        "widened: the region's %d columns to %d (longitude %g ... %g), the fewest a grid "
        "file holds\n",
        report.widenedFrom, h.columnCount, double{h.lonOrigin}, east);
  }
  std::printf("size: %llu bytes (float grid)\n", static_cast<unsigned long long>(report.bytes));
  // An exact comparison will do, since the metre's factor is the literal 1.0 and is never
  // computed.
  if (report.units.metres != 1.0) {
    std::printf("units: %s, converted to metres\n", report.units.name.c_str());
  }
  if (report.filled > 0) {
    std::printf("filled: %lld nodes without a height\n", static_cast<long long>(report.filled));
  }
  // Counts nodes of any magnitude below 1e-10 m, not just exact zeros; a negative one is stored as
  // -1e-9 m.
  if (report.nudged > 0) {
    std::printf("stored as 1e-9 m: %lld nodes of height 0\n",
                static_cast<long long>(report.nudged));
  }
  // The output is already in place by now, so the text passed on says so, in case the report
  // itself cannot be written out.
  return FinishOutput(kCommand, "the report (" + request.output + " is written)");
}

}  // namespace

// `extern` is needed because a const object at namespace scope would otherwise be visible in this
// source file alone.
extern const Command kImportCommand = {
    .name = "import",
    .title = kCommand,
    .summary = "a geoid grid (GTX, or any raster GDAL reads) as a float grid to compress",
    .options = kOptions,
    .usage = kUsage,
    .run = Run,
};

}  // namespace hovra::cli
