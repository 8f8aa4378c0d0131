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
#include "cli/library_dir/library_directory.h"
#include "cli/raster/output_formats.h"
#include "cli/staging/leftover_files.h"
#include "cli/staging/staged_output.h"

#if defined(HOVRA_HAVE_GDAL)
#include "cli/dem/dem_conversion.h"
#include "cli/raster/raster_file.h"
#endif

namespace hovra::cli {

namespace {

constexpr char kCommand[] = "hovra dem";

// The number says how many values follow the option; `co` alone has the third field set and is
// read as a list. ReadRequest and Run look options up by these same strings, so a new entry needs
// a reader there and a line in PrintHelp.
constexpr KnownOption kOptions[] = {
    {"to", 1},
    {"dir", 1},
    {"band", 1},
    {"threads", 1},
    {"format", 1},
    {"co", 1, true},
    {"assume-heights", 1},
    {"vertical-crs", 1},
    {"no-builtin", 0},
    {"quiet", 0},
    {"force", 0},
    {"help", 0},
    {"exact-transform", 0},
    {"interpolation", 1},
    {"h", 0},
};

// The formats with their default creation options, from the format table.
std::string FormatLines() {
  std::string lines;
  for (const OutputFormat& format : OutputFormats()) {
    // `commands` is a set of bits, one of which marks the formats this command writes; the table's
    // other formats are left out of the help.
    if ((format.commands & kWrittenByDem) == 0) continue;
    lines += std::string("                   ") + format.driver + ": " +
             (format.creationOptions[0] != '\0' ? format.creationOptions : "no options") +
             (format.writtenByCopy ? " (written as a copy)" : "") + "\n";
  }
  return lines;
}

// Printed in three pieces because the format names and their defaults come from the format table.
// That text is passed as arguments to fprintf, not as part of its format string, so a percent sign
// in it would print as it is.
void PrintHelp(std::FILE* to) {
  std::fputs(
      "Usage: hovra dem IN OUT --to ellipsoidal|orthometric [options]\n"
      "\n"
      "Moves the heights of the elevation model IN between the ellipsoid and the\n"
      "geoid and writes them to OUT: --to ellipsoidal gives h = H + N, --to\n"
      "orthometric gives H = h - N, with N the geoid height at each pixel's centre,\n"
      "the value 'hovra height' gives there. IN is any raster GDAL reads, in any\n"
      "geographic or projected coordinate system GDAL can take to WGS 84; its\n"
      "band's scale, offset and no-data apply. IN that already holds the heights\n"
      "asked for (its HOVRA_HEIGHTS metadata, a compound system's vertical part, a\n"
      "three-dimensional system) is refused. OUT has IN's size and geotransform,\n"
      "IN's metadata and band description, and a coordinate system that says what\n"
      "it holds: the horizontal one for orthometric heights (compound with\n"
      "--vertical-crs), the three-dimensional geographic one of IN's datum for\n"
      "ellipsoidal heights from longitude/latitude; its metadata says which\n"
      "direction was applied and which grids answered. Float32 values (Float64\n"
      "when IN's are, or when IN's no-data value needs it), no-data where IN has\n"
      "none, NaN included, and where no grid answered with --no-builtin. The\n"
      "conversion reads IN in chunks of its own blocks, so memory follows the\n"
      "block size and the threads, not the raster's size.\n"
      "\n"
      "Options:\n"
      "  --to ellipsoidal|orthometric  the heights OUT holds (required)\n"
      "  --assume-heights ellipsoidal|orthometric  the heights IN holds, whatever\n"
      "                   it says\n"
      "  --vertical-crs CODE  with --to orthometric: OUT's vertical coordinate\n"
      "                   system, an EPSG code (5773 for EGM96 heights)\n"
      "  --dir DIR        grid directory (default: $HOVRA_GRID_DIR, else the\n"
      "                   library's own directory)\n"
      "  --band N         the band of IN that holds the heights (default 1)\n"
      "  --threads N      convert on N threads (default 1); OUT is the same for any N\n"
      "  --interpolation quadratic|bilinear|bicubic\n"
      "                   N between a grid's nodes: quadratic, the library's (default;\n"
      "                   it steps half-way between nodes); bilinear, PROJ's; bicubic,\n"
      "                   smooth, for a model without steps (recorded in OUT's\n"
      "                   HOVRA_INTERPOLATION metadata)\n"
      "  --exact-transform  every pixel centre of a projected IN through the\n"
      "                   transformation to WGS 84; by default runs of a line are\n"
      "                   interpolated between exact points, within 1e-5 degrees\n"
      "                   where checked (about 1 m)\n",
      to);
  std::fprintf(to,
               "  --format NAME    OUT's format (default from OUT's extension): %s\n"
               "  --co NAME=VALUE  a creation option of the format, after the defaults; may\n"
               "                   be repeated (none that writes a second file). Defaults:\n"
               "%s",
               OutputFormatList(kWrittenByDem).c_str(), FormatLines().c_str());
  std::fputs(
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
// Compiled only with GDAL, like ReadRequest and Report, because only that branch of Run calls
// them; otherwise they would be unused functions.
int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

// The request's options, checked before any file is read.
bool ReadRequest(const Arguments& args, DemRequest& request, std::string& error) {
  // A missing --to reads as an empty string and gets the message that it is required; any other
  // unknown word is told which two are taken.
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
  // The default goes through the same parser as a typed value, so an absent option sets band 1
  // without a case of its own.
  if (!ParseCount(args.Value("band", "1"), 1, 65535, request.band)) {
    error = "--band takes a whole number from 1 to 65535";
    return false;
  }
  if (!ParseCount(args.Value("threads", "1"), 1, 256, request.threads)) {
    error = "--threads takes a whole number from 1 to 256";
    return false;
  }
  for (const std::string& option : args.Values("co")) {
    // A leading '=' means an option without a name: "=YES" is refused, while "TILED=" passes with
    // an empty value. An empty argument holds no '=' and is caught by the first test, so front()
    // is not reached on an empty string.
    if (option.find('=') == std::string::npos || option.front() == '=') {
      error = "--co takes NAME=VALUE, not '" + option + "'";
      return false;
    }
  }
  request.creationOptions = args.Values("co");
  // When the option is absent, `request.assumed` keeps its default. Has() tells that case from a
  // wrong word, which is an error.
  const std::string assumed = args.Value("assume-heights");
  if (assumed == "ellipsoidal") {
    request.assumed = StatedHeights::kEllipsoidal;
  } else if (assumed == "orthometric") {
    request.assumed = StatedHeights::kOrthometric;
  } else if (args.Has("assume-heights")) {
    error = "--assume-heights takes ellipsoidal or orthometric";
    return false;
  }
  // The bound is the largest int32. Only the number's form is checked here, not whether such a
  // system exists.
  if (args.Has("vertical-crs") &&
      !ParseCount(args.Value("vertical-crs"), 1, 2147483647, request.verticalSystem)) {
    error = "--vertical-crs takes an EPSG code, a whole number";
    return false;
  }
  request.builtInAllowed = !args.Has("no-builtin");
  request.exactTransform = args.Has("exact-transform");
  return true;
}

// Prints the summary line on standard output, then up to two notes. `quiet` silences only the note
// about the built-in model, not the summary or the note about threads.
void Report(const std::string& out, const DemRequest& request, const DemResult& result,
            double seconds, bool quiet) {
  const char* heights =
      request.direction == HeightDirection::kToEllipsoidal ? "ellipsoidal" : "orthometric";
  // The counts are cast because %lld needs a long long, and a 64-bit integer type may be plain
  // long on some platforms.
  std::printf(
      "%s: %d x %d pixels to %s heights as %s %s, %lld no-data, %lld unanswered, "
      "%lld from the built-in model, %.2f s\n",
      out.c_str(), result.width, result.height, heights, request.format->driver,
      result.doubleOutput ? "Float64" : "Float32", static_cast<long long>(result.counts.noData),
      static_cast<long long>(result.counts.unanswered),
      static_cast<long long>(result.counts.coarse), seconds);
  // Fewer threads than asked for is a note and not a failure, since the output does not depend on
  // their number.
  if (result.threadsUsed < request.threads) {
    PrintMessage(kCommand, "the system started " + std::to_string(result.threadsUsed) + " of " +
                               std::to_string(request.threads) + " threads");
  }
  if (!quiet) WarnAboutBuiltInAnswers(kCommand, result.counts.coarse, "pixel");
}
#endif

#if defined(HOVRA_HAVE_GDAL)
// GDAL's Create and CreateCopy first ask every driver whether a file at the
// path is theirs, to delete it; an empty file makes one driver (UK NTF)
// build a coordinate system, which takes as long as a tenth of a small
// run. A file of one zero byte is no driver's, and GTiff's Create and
// CreateCopy truncate it.
void MarkForGdal(const StagedOutput& staged) {
  // Must run before GDAL is given the path, since it is the file's length at that moment that
  // matters.
  const unsigned char zero = 0;
  os::WriteAt(staged.file, &zero, 1, 0);
}
#endif

// Goes from cheap checks to costly work: the command line, then the target and the input, then the
// grids, and only then files on disk. A run refused by one of the early checks has therefore
// created nothing. Mistakes in the command line return through UsageError, the rest as failures,
// which keeps the two exit statuses of the help text apart.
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
  // Settled before the target and input checks, because CheckDemInput is handed the request with
  // its format already chosen. A format that cannot be chosen counts as a usage error.
  if (!ChooseOutputFormat(out, args.Value("format"), "dem", kWrittenByDem, request.format, error)) {
    return UsageError(error);
  }
  const bool force = args.Has("force");
  if (!CheckTarget(out, request.input, force, error)) return ReportFailure(kCommand, error);
  // Comes before the grids are loaded, so an input that is refused does not cost that time.
  if (!CheckDemInput(request, error)) return ReportFailure(kCommand, error);

  std::string dir;
  // The result is an exit status: 0 means that `dir` was filled in, and anything else is returned
  // as it stands.
  if (const int failed =
          FindGridDirectory(args.Value("dir"), LibraryGridDirectory(), kCommand, dir))
    return failed;
  // The interpolation is fixed when the engine is loaded, so it is not part of the request;
  // ConvertDem gets it with the engine.
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand, interpolation);
  if (engine == nullptr) return kExitFailure;
  if (!args.Has("quiet")) WarnAboutDirectory(*engine, kCommand);

  // Done before this run makes its own staging files, so the notes speak only of earlier runs.
  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(out));
  // GDAL writes the staging files itself; the run holds them, locked.
  StagedOutput staged, scratch;
  if (!BeginStagedOutput(out, force, staged, error)) return ReportFailure(kCommand, error);
  request.output = staged.path;
  MarkForGdal(staged);
  // A format written by copy needs two files: GDAL first writes the scratch file in another
  // format, then copies it to the staged output. Both are staged for the same target.
  if (request.format->writtenByCopy) {
    // `true` is passed instead of the user's --force: whether the target may be replaced was
    // settled above, and the scratch file is discarded, not committed.
    if (!BeginStagedOutput(out, true, scratch, error)) return ReportFailure(kCommand, error);
    request.scratch = scratch.path;
    MarkForGdal(scratch);
  }
  // Progress is asked for only when standard error is a terminal, so a log file does not fill with
  // it.
  request.progress = IsTerminal(stderr);
  // A steady clock is not moved by changes to the system's time. The time taken covers the
  // conversion and the commit, but not loading the grids.
  const auto start = std::chrono::steady_clock::now();
  DemResult result;
  if (!ConvertDem(*engine, request, result, error)) {
    // The message may carry the path of either staged file, which means nothing to the user, so it
    // is passed through NamedAsTarget once for each.
    error = NamedAsTarget(staged, NamedAsTarget(scratch, out + ": " + error));
    DiscardStagedOutput(staged);
    return ReportFailure(kCommand, error);
  }
  // The copy has been made by now, so the scratch file has served its purpose. For a format
  // written directly, `scratch` was not begun and is still as constructed.
  DiscardStagedOutput(scratch);
  // The last step that can fail: nothing is put at the target until the conversion has succeeded,
  // and the summary is printed only after the commit.
  if (!CommitStagedOutput(staged, error)) return ReportFailure(kCommand, error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(out, request, result, seconds, args.Has("quiet"));
  return kExitSuccess;
#endif
}

}  // namespace

// A const object at namespace scope is local to its file by default; `extern` gives it external
// linkage, so that other files can refer to it.
extern const Command kDemCommand = {
    .name = "dem",
    .title = kCommand,
    .summary = "an elevation model moved between ellipsoidal and orthometric heights",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
