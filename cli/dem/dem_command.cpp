// hovra dem IN OUT --to ellipsoidal|orthometric: a whole elevation model
// moved between heights above the ellipsoid (h) and above the geoid (H),
// h = H + N or H = h - N, with N the geoid height at each pixel's centre.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/directory_notes.h"
#include "cli/common/grid_directory.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"
#include "cli/staging/leftover_files.h"
#include "cli/staging/staged_output.h"

#if defined(HOVRA_HAVE_GDAL)
#include "cli/dem/dem_conversion.h"
#include "cli/raster/raster_file.h"
#endif

namespace hovra::cli {

namespace {

constexpr char kCommand[] = "hovra dem";

constexpr KnownOption kOptions[] = {
    {"to", 1},     {"dir", 1},      {"band", 1},       {"threads", 1},
    {"format", 1}, {"co", 1, true}, {"no-builtin", 0}, {"quiet", 0},
    {"force", 0},  {"help", 0},     {"h", 0},          {"interpolation", 1},
};

void PrintHelp(std::FILE* to) {
  std::fputs(
      "Usage: hovra dem IN OUT --to ellipsoidal|orthometric [options]\n"
      "\n"
      "Moves the heights of the elevation model IN between the ellipsoid and the\n"
      "geoid and writes them to OUT: --to ellipsoidal gives h = H + N, --to\n"
      "orthometric gives H = h - N, with N the geoid height at each pixel's centre,\n"
      "the value 'hovra height' gives there. IN is any raster GDAL reads, in any\n"
      "geographic or projected coordinate system GDAL can take to WGS 84; its\n"
      "band's scale, offset and no-data apply. OUT has IN's size, geotransform and\n"
      "horizontal coordinate system (a vertical one is dropped; its metadata says\n"
      "which direction was applied and which grids answered), Float32 values\n"
      "(Float64 when IN's are), no-data where IN has none and where no grid\n"
      "answered with --no-builtin. The conversion reads IN along its own blocks,\n"
      "so memory follows the block size and the threads, not the raster's size.\n"
      "\n"
      "Options:\n"
      "  --to ellipsoidal|orthometric  the heights OUT holds (required)\n"
      "  --dir DIR        grid directory (default: $HOVRA_GRID_DIR, else the\n"
      "                   library's own directory)\n"
      "  --band N         the band of IN that holds the heights (default 1)\n"
      "  --threads N      convert on N threads (default 1); OUT is the same for any N\n"
      "  --interpolation quadratic|bilinear|bicubic\n"
      "                   N between a grid's nodes: quadratic, the library's (default;\n"
      "                   it steps half-way between nodes); bilinear, PROJ's; bicubic,\n"
      "                   smooth, for a model without steps (recorded in OUT's\n"
      "                   HOVRA_INTERPOLATION metadata)\n"
      "  --format NAME    OUT's GDAL format (default from OUT's extension: GTiff,\n"
      "                   tiled and DEFLATE-compressed, for .tif; COG and the other\n"
      "                   float formats that export writes)\n"
      "  --co NAME=VALUE  a creation option of the format, after the defaults; may\n"
      "                   be repeated\n"
      "  --no-builtin     a pixel that no grid file answers becomes no-data, rather\n"
      "                   than answered by the built-in model\n"
      "  --quiet          no warning about the built-in model or the grid directory\n"
      "  --force          replace OUT if it exists\n"
      "  --help           this text\n"
      "\n"
      "Exit status: 0 when OUT was written, 1 for bad input or a failed write\n"
      "(nothing is left at OUT), 2 for a usage error.\n",
      to);
}

#if defined(HOVRA_HAVE_GDAL)
int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

// The request's options, checked before any file is read.
bool ReadRequest(const Arguments& args, DemRequest& request, std::string& error) {
  const std::string to = args.Value("to");
  if (to == "ellipsoidal") {
    request.direction = HeightDirection::kToEllipsoidal;
  } else if (to == "orthometric") {
    request.direction = HeightDirection::kToOrthometric;
  } else {
    error = to.empty() ? "--to ellipsoidal or --to orthometric is required"
                       : "--to takes ellipsoidal or orthometric";
    return false;
  }
  if (!ParseCount(args.Value("band", "1"), 1, 65535, request.band)) {
    error = "--band takes a whole number from 1 to 65535";
    return false;
  }
  if (!ParseCount(args.Value("threads", "1"), 1, 256, request.threads)) {
    error = "--threads takes a whole number from 1 to 256";
    return false;
  }
  for (const std::string& option : args.Values("co")) {
    if (option.find('=') == std::string::npos || option.front() == '=') {
      error = "--co takes NAME=VALUE, not '" + option + "'";
      return false;
    }
  }
  request.creationOptions = args.Values("co");
  request.builtInAllowed = !args.Has("no-builtin");
  return true;
}

void Report(const std::string& out, const DemRequest& request, const DemResult& result,
            double seconds, bool quiet) {
  const char* heights =
      request.direction == HeightDirection::kToEllipsoidal ? "ellipsoidal" : "orthometric";
  std::printf(
      "%s: %d x %d pixels to %s heights as %s %s, %lld no-data, %lld unanswered, "
      "%lld from the built-in model, %.2f s\n",
      out.c_str(), result.width, result.height, heights, request.format.c_str(),
      result.doubleOutput ? "Float64" : "Float32", static_cast<long long>(result.counts.noData),
      static_cast<long long>(result.counts.unanswered),
      static_cast<long long>(result.counts.coarse), seconds);
  if (result.threadsUsed < request.threads) {
    PrintMessage(kCommand, "the system started " + std::to_string(result.threadsUsed) + " of " +
                               std::to_string(request.threads) + " threads");
  }
  if (!quiet) WarnAboutBuiltInAnswers(kCommand, result.counts.coarse, "pixel");
}
#endif

int Run([[maybe_unused]] const Arguments& args) {
#if !defined(HOVRA_HAVE_GDAL)
  return ReportFailure(kCommand, "this hovra is built without GDAL: no DEM conversion");
#else
  if (args.positionals.size() != 2) return UsageError("expected IN and OUT");
  DemRequest request;
  std::string error;
  if (!ReadRequest(args, request, error)) return UsageError(error);
  Interpolation interpolation = Interpolation::kQuadratic;
  if (!ParseInterpolation(args.Value("interpolation", "quadratic"), &interpolation)) {
    return UsageError("--interpolation takes quadratic, bilinear or bicubic");
  }
  request.input = args.positionals[0];
  const std::string out = args.positionals[1];
  if (!ChooseFloatFormat(out, args.Value("format"), "dem", true, request.format, error)) {
    return UsageError(error);
  }
  const bool force = args.Has("force");
  if (!CheckTarget(out, request.input, force, error)) return ReportFailure(kCommand, error);
  if (!CheckDemInput(request, error)) return ReportFailure(kCommand, error);

  std::string dir;
  if (!FindGridDirectory(args.Value("dir"), kCommand, dir)) return kExitFailure;
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand, interpolation);
  if (engine == nullptr) return kExitFailure;
  if (!args.Has("quiet")) WarnAboutDirectory(*engine, kCommand);

  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(out));
  // GDAL writes the staging files itself; the run holds them, locked.
  StagedOutput staged, scratch;
  if (!BeginStagedOutput(out, force, staged, error)) return ReportFailure(kCommand, error);
  request.output = staged.path;
  if (request.format == "COG") {
    if (!BeginStagedOutput(out, true, scratch, error)) return ReportFailure(kCommand, error);
    request.scratch = scratch.path;
  }
  request.progress = IsTerminal(stderr);
  const auto start = std::chrono::steady_clock::now();
  DemResult result;
  if (!ConvertDem(*engine, request, result, error)) {
    error = NamedAsTarget(staged, NamedAsTarget(scratch, out + ": " + error));
    DiscardStagedOutput(staged);
    return ReportFailure(kCommand, error);
  }
  DiscardStagedOutput(scratch);
  if (!CommitStagedOutput(staged, error)) return ReportFailure(kCommand, error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(out, request, result, seconds, args.Has("quiet"));
  return kExitSuccess;
#endif
}

}  // namespace

extern const Command kDemCommand = {
    .name = "dem",
    .title = kCommand,
    .summary = "an elevation model moved between ellipsoidal and orthometric heights",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
