// hovra grids: the catalogued grid table as a person reads it, or as
// separated fields; with --used, only the grids that answered a batch.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch/batch_input.h"
#include "cli/batch/batch_runner.h"
#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/directory_notes.h"
#include "cli/common/file_extension.h"
#include "cli/common/grid_directory.h"
#include "cli/common/grid_rows.h"
#include "cli/library_dir/library_directory.h"
#include "cli/map/coverage_map.h"
#include "cli/staging/staged_output.h"
#if defined(HOVRA_HAVE_GDAL)
#include "cli/raster/raster_file.h"
#endif
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/common/output_format.h"
#include "cli/common/terminal_text.h"

namespace hovra::cli {

namespace {

// Prints the catalogued grid table, optionally cut down to the grids that answered a batch, and
// can draw a PNG map of which grid answers where. Run checks the options and the map's target
// before it loads the engine, so a wrong command line costs no grid reading. That one engine then
// serves the batch, the table with its notes and the map, in that order. A map that fails to be
// written therefore comes after the table, and shows in a message and the exit status.
constexpr KnownOption kOptions[] = {
    {"dir", 1},  {"format", 1}, {"used", 0},  {"input", 1}, {"map", 1},
    {"size", 1}, {"region", 4}, {"force", 0}, {"help", 0},  {"h", 0},
};

// The text is a printf format with one %s, so a percent sign added to it has to be doubled.
void PrintHelp(std::FILE* to) {
  std::fprintf(to,
               "Usage: hovra grids [options]\n"
               "\n"
               "The grid table, in the order lookups try it: slot, file name, kind (grid or\n"
               "built-in), the area's west, south, east and north edges and the node\n"
               "spacings in degrees, the size in nodes (columns x rows), the zone count and\n"
               "the description from gridfile.pm1. The built-in model's record comes last,\n"
               "with the model's own geometry: whole metres on a 10-degree grid of 37 x 19\n"
               "nodes, read bilinearly. After the table: every file a discovery pattern\n"
               "matched that was not catalogued, with the reason, and every grid file\n"
               "shorter than its header calls for, with the nodes that read as missing (on\n"
               "standard error with --format tsv or csv).\n"
               "\n"
               "Options:\n"
               "  --dir DIR                 grid directory (default: $HOVRA_GRID_DIR when\n"
               "                            set, else the library's own directory,\n"
               "                            %s)\n"
               "  --format table|tsv|csv    aligned columns (default) or separated fields\n"
               "  --used                    look up a batch of positions, as hovra height\n"
               "                            reads them without its options (a header\n"
               "                            line, any separator, angles with letters or in\n"
               "                            degrees and minutes), and list only the grids\n"
               "                            that answered\n"
               "  --input FILE              the batch for --used, a regular file (default:\n"
               "                            standard input, which also takes a pipe)\n"
               "  --map FILE.png            also draw which grid answers where: a PNG map,\n"
               "                            one colour a slot, the built-in model grey, a\n"
               "                            graticule with degree labels, a legend below;\n"
               "                            the name ends in .png, and an existing file is\n"
               "                            refused before any work unless --force\n"
               "                            replaces it\n"
               "  --size W                  the map's width in pixels (default 1024)\n"
               "  --region W S E N          the map's region in degrees (default the\n"
               "                            world; E below W crosses the 180-degree meridian,\n"
               "                            and a whole turn or more is 360 degrees from W)\n"
               "  --force                   replace an existing --map FILE.png\n"
               "  --help                    this text\n",
               LibraryGridDirectory().c_str());
}

constexpr char kCommand[] = "hovra grids";

int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

#if defined(HOVRA_HAVE_GDAL)
// Draws the coverage map of `engine` and writes it to `path` as a PNG file,
// whole or not at all, through a staging file beside it; an existing file is
// replaced only with `force`. False with a message.
bool WriteMapFile(const GeoidEngine& engine, const MapRequest& request, const std::string& path,
                  bool force, std::string& error) {
  // Run has made this check already, but a batch may have run since; a file that appeared
  // meanwhile is refused here before the drawing starts.
  if (!CheckTarget(path, "", force, error)) return false;
  const Picture picture = DrawCoverageMap(engine, request);
  StagedOutput staged;
  // Begun only after the drawing, so no staging file is held while the map is computed.
  // CommitStagedOutput runs only when WritePng succeeded, so a failed write is not put in place
  // under the final name.
  if (!BeginStagedOutput(path, force, staged, error)) return false;
  // GDAL opens the file itself; the staging file's handle holds its lock
  // meanwhile.
  return WritePng(picture.width, picture.height, picture.rgb, {staged.file, staged.path, path},
                  error) &&
         CommitStagedOutput(staged, error);
}

#endif

}  // namespace

// The largest width and height of a map, in pixels.
constexpr std::int32_t kLargestMapSide = 16384;

// The map's size and region from the options; false with a message.
bool ReadMapRequest(const Arguments& args, MapRequest& request, std::string& error) {
  if (!ParseCount(args.Value("size", "1024"), 16, kLargestMapSide, request.width)) {
    error = "--size takes a whole number of pixels from 16 to 16384";
    return false;
  }
  if (args.Has("region")) {
    const std::vector<std::string>& v = args.Values("region");
    double edges[4];
    for (int i = 0; i < 4; ++i) {
      // A NaN has to stop here: the tests on longitudes below are all false for it and would let
      // it through.
      if (!ParseNumber(v[static_cast<std::size_t>(i)], edges[i]) || !std::isfinite(edges[i])) {
        error = "--region: WEST SOUTH EAST NORTH must be numbers (degrees)";
        return false;
      }
    }
    // This replaces the whole request, so the width read above is carried over by hand.
    request = MapRequest{request.width, edges[0], edges[1], edges[2], edges[3]};
    // East below west is allowed and crosses the 180-degree meridian: 170 -20 -170 10 passes.
    // Equal longitudes are refused, and so is south equal to north, through the negated test.
    if (std::fabs(request.west) > 360.0 || std::fabs(request.east) > 360.0 ||
        request.west == request.east || !(request.south < request.north) || request.south < -90.0 ||
        request.north > 90.0) {
      error =
          "--region: longitudes within -360 ... 360 and not equal, latitudes with south "
          "below north within -90 ... 90";
      return false;
    }
  }
  // The height follows from width and region together, so a --size within its limits can still ask
  // for too tall a picture when the region is narrow.
  if (MapHeight(request) > kLargestMapSide) {
    // The height is a floating value that may exceed what long long holds; capping it at 1e18
    // keeps the cast defined.
    error = "--region and --size: the map would be " +
            std::to_string(static_cast<long long>(std::min(MapHeight(request), 1e18))) +
            " pixels tall, more than " + std::to_string(kLargestMapSide) +
            "; give a wider region or a smaller --size";
    return false;
  }
  return true;
}

namespace {

int Run(const Arguments& args) {
  // Trouble in the batch, the table's output or the map is noted here without stopping the rest; a
  // later failure replaces an earlier one.
  int status = kExitSuccess;
  if (!args.positionals.empty()) return UsageError("unexpected '" + args.positionals[0] + "'");
  Format format = Format::kTable;
  if (!ParseFormat(args.Value("format", "table"), true, format)) {
    return UsageError("--format takes table, tsv or csv");
  }
  // Without --used no batch is read, so --input would do nothing; it is refused rather than
  // ignored.
  if (args.Has("input") && !args.Has("used")) return UsageError("--input goes with --used");
  MapRequest map;
  std::string error;
  if ((args.Has("size") || args.Has("region") || args.Has("force")) && !args.Has("map")) {
    return UsageError("--size, --region and --force go with --map");
  }
  if (args.Has("map")) {
    if (!ReadMapRequest(args, map, error)) return UsageError(error);
    if (!HasExtension(args.Value("map"), ".png")) {
      return UsageError("--map: the map is a PNG picture; give a FILE ending in .png");
    }
#if !defined(HOVRA_HAVE_GDAL)
    return ReportFailure(kCommand, "this hovra is built without GDAL: no --map");
#else
    // OUT is checked before any work: a map that cannot be written prints
    // no table.
    if (!CheckTarget(args.Value("map"), "", args.Has("force"), error)) {
      return ReportFailure(kCommand, error);
    }
#endif
  }
  std::string dir;
  if (const int failed =
          FindGridDirectory(args.Value("dir"), LibraryGridDirectory(), kCommand, dir))
    return failed;
  const std::unique_ptr<GeoidEngine> loaded = LoadEngine(dir, kCommand);
  if (loaded == nullptr) return kExitFailure;
  const GeoidEngine& engine = *loaded;
  // Names and descriptions come from files: a terminal gets them escaped.
  const bool escapeText = IsTerminal(stdout);

  // Indexed by slot. All slots are asked for unless --used puts the batch's own flags in their
  // place.
  std::array<bool, HOVRA_TABLE_SLOTS> shown;
  shown.fill(true);
  if (args.Has("used")) {
    BatchInput input(args.Value("input"));
    if (!input.ok()) return ReportFailure(kCommand, input.error());
    // The null stream stands where hovra height passes stdout: the batch is run for its flags,
    // while its messages still go to standard error.
    const BatchSummary summary =
        RunBatch(engine, BatchOptions{}, 1, input, nullptr, stderr, kCommand);
    // Bad lines set the exit status, but the grids used by the good ones are still listed.
    if (ReportBatchTrouble(summary, kCommand)) status = kExitFailure;
    shown = summary.used;
  }

  std::vector<std::vector<std::string>> rows;
  rows.push_back(GridRowNames());
  for (std::int32_t slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    ::GridFileRecord record;
    // A slot without a record gives no row, so the slot numbers in the table can have gaps.
    if (shown[static_cast<std::size_t>(slot)] && engine.GetRecord(slot, &record)) {
      rows.push_back(GridRowFields(slot, record, escapeText));
    }
  }
  std::string text = RenderGridRows(rows, format);
  // The notes follow a table for people; separated fields stay data alone
  // and the notes go to standard error.
  if (format == Format::kTable && HasDirectoryNotes(engine)) {
    text += "\n" + DirectoryNotes(engine, escapeText);
  } else if (HasDirectoryNotes(engine)) {
    // escapeText speaks for standard output alone. Standard error may be a terminal while the
    // fields go to a file, so these notes are escaped in either case.
    const std::string notes = DirectoryNotes(engine, true);
    std::fwrite(notes.data(), 1, notes.size(), stderr);
  }
  const int written = WriteOutput(kCommand, text);
  // Only a failure is taken over: assigning a success would wipe out the failure that a bad batch
  // line left above.
  if (written != kExitSuccess) status = written;
#if defined(HOVRA_HAVE_GDAL)
  // The map is drawn from the engine and not from the flags in shown, so --used does not narrow
  // it. It is tried even when the table could not be written.
  if (args.Has("map") && !WriteMapFile(engine, map, args.Value("map"), args.Has("force"), error)) {
    status = ReportFailure(kCommand, error);
  }
#endif
  return status;
}

}  // namespace

// A const at namespace scope is local to its file unless declared extern. Run, PrintHelp and
// kOptions sit in the unnamed namespace, and other files reach them through this record.
extern const Command kGridsCommand = {
    .name = "grids",
    .title = kCommand,
    .summary = "the grid table, or the grids that answered a batch",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
