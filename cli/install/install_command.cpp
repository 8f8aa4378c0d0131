// hovra install SRC: a geoid grid put into a grid directory in one step,
// imported, compressed with the fewest zones that hold it, named so that
// discovery catalogues it, and described in the directory's descriptions
// file; then catalogued as the library will and checked at its centre.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/ascii_case.h"
#include "cli/common/command.h"
#include "cli/common/grid_directory.h"
#include "cli/common/grid_rows.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"
#include "cli/compress/grid_compression.h"
#include "cli/import/grid_import.h"
#include "cli/import/import_options.h"
#include "cli/install/catalogue_order.h"
#include "cli/install/descriptions_file.h"
#include "cli/install/descriptions_update.h"
#include "cli/library_dir/library_directory.h"
#include "cli/staging/leftover_files.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

namespace fs = std::filesystem;
namespace cv = conversion;

constexpr char kCommand[] = "hovra install";

constexpr KnownOption kOptions[] = {
    {"dir", 1},   {"region", 4},    {"name", 1},  {"description", 1}, {"fill", 1},
    {"units", 1}, {"any-range", 0}, {"force", 0}, {"help", 0},        {"h", 0},
};

// The largest geoid height of the Earth in magnitude is about 107 m (south
// of India); beyond this no grid of the Earth's geoid goes.
constexpr double kLargestGeoidHeight = 150.0;

void PrintHelp(std::FILE* to) {
  std::fputs(
      "Usage: hovra install SRC [--dir DIR] [--region W S E N] [--name NAME]\n"
      "                         [--description TEXT] [--fill HEIGHT] [--units UNIT]\n"
      "                         [--any-range] [--force]\n"
      "\n"
      "Puts the geoid grid SRC (anything 'hovra import' reads: GTX, or any raster\n"
      "GDAL reads in longitude and latitude), or the region of it, into the grid\n"
      "directory DIR in one step: imports it, compresses it with the fewest zones\n"
      "that hold it, writes it as NAME, and adds or updates NAME's line in DIR's\n"
      "descriptions file (gridfile.pm1; every other line stays as it was). The\n"
      "grid and its line appear together or not at all, and no intermediate file\n"
      "is left. Refused before anything is written: a source that holds no geoid\n"
      "heights, a node beyond +-150 m, a grid that a grid the catalogue takes\n"
      "first covers at its centre, and the same grid already installed under\n"
      "another name (unless --force). Then catalogues DIR as the library does and\n"
      "prints the grid's row of the table and the height at its centre.\n"
      "\n"
      "Options:\n"
      "  --dir DIR           grid directory (default: $HOVRA_GRID_DIR, else the\n"
      "                      library's own directory)\n"
      "  --region W S E N    only the nodes covering the region (degrees), as import\n"
      "  --name NAME         the grid file's name in DIR, one that discovery\n"
      "                      catalogues: at most 12 characters ending in .g1, no\n"
      "                      path separator (default: SRC's name, cut to 9\n"
      "                      characters, with .g1)\n"
      "  --description TEXT  its description, at most 59 bytes (default: SRC's file\n"
      "                      name, cut to 59 bytes)\n"
      "  --fill HEIGHT       store HEIGHT (metres) at nodes without a height, as import\n"
      "  --units UNIT        SRC's heights are in metres, cm, mm, ft or us-ft, whatever\n"
      "                      the file says\n"
      "  --any-range         install heights beyond +-150 m\n"
      "  --force             replace an existing grid of that name, or install a grid\n"
      "                      already installed under another name\n"
      "  --help              this text\n"
      "\n"
      "Exit status: 0 when the grid answers at its centre, 1 when a step failed or\n"
      "it does not answer there, 2 for a usage error.\n",
      to);
}

int UsageError(const std::string& message) { return ReportUsageError(kCommand, message); }

// The default name: SRC's name without its extension, letters, digits, '-'
// and '_' only, at most 9 of them, with ".g1".
std::string DefaultName(const std::string& source) {
  std::string stem;
  for (const char c : fs::path(source).stem().string()) {
    // isalnum takes an int that must hold an unsigned char value; a plain negative char, as in a
    // non-ASCII name, would be undefined behaviour.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    // Nine characters and ".g1" make the 12 that a catalogued name may have. Dropped characters do
    // not count: "north sea_2020.tif" gives "northsea_.g1".
    if (kept && stem.size() < 9) stem.push_back(c);
  }
  // A name with no usable character at all becomes "geoid.g1".
  return (stem.empty() ? "geoid" : stem) + ".g1";
}

// The entries of `dir` whose names equal `name` but for letter case, in
// byte order.
std::vector<std::string> EntriesNamed(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty range, and so no names,
  // instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    const std::string entryName = entry.path().filename().string();
    if (EqualsIgnoringCase(entryName, name)) found.push_back(entryName);
  }
  // Directory order is unspecified; sorting makes Run report the same entry each time when several
  // differ in case.
  std::sort(found.begin(), found.end());
  return found;
}

// A grid's centre node, where the install checks that it answers.
struct Centre {
  double lon = 0.0;
  double lat = 0.0;
  std::string text;  // "LON LAT", to the float precision of the header
};

Centre GridCentre(const ::GridHeader& h) {
  Centre c;
  c.lon = WrapLongitude(h.lonOrigin + (h.columnCount - 1) / 2 * double{h.lonSpacing});
  c.lat = h.latOrigin + (h.rowCount - 1) / 2 * double{h.latSpacing};
  AppendFloat(c.text, static_cast<float>(c.lon));
  c.text += " ";
  AppendFloat(c.text, static_cast<float>(c.lat));
  return c;
}

std::string NodeText(double value) {
  std::string text;
  AppendFloat(text, static_cast<float>(value));
  return text;
}

// The slot of the grid named `name` in the engine's table, or -1.
std::int32_t SlotNamed(const GeoidEngine& engine, const std::string& name) {
  // The loop stops before the built-in model's index, so a grid file's name is never matched
  // against the model.
  for (std::int32_t slot = 0; slot < engine.BuiltInIndex(); ++slot) {
    ::GridFileRecord record;
    // GetRecord has to succeed before the name is looked at: `record` is not initialised, and a
    // slot without a record is skipped.
    if (engine.GetRecord(slot, &record) && EqualsIgnoringCase(record.name, name)) return slot;
  }
  return -1;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  return std::equal(std::istreambuf_iterator<char>(first), {},
                    std::istreambuf_iterator<char>(second), {});
}

// Whether the grid at `staged`, of `header`, could be installed as `name`
// in `dir`: refused when a grid that the catalogue takes before it answers
// at its centre (it would never answer there), or, unless `force`, when
// the same grid is already installed under another name.
bool CheckPlace(const std::string& dir, const std::string& name, const std::string& staged,
                const ::GridHeader& header, bool force, std::string& error) {
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand);
  if (engine == nullptr) {
    error = "the grid directory cannot be catalogued";
    return false;
  }
  const Centre centre = GridCentre(header);
  const EngineAnswer answer = engine->Lookup(centre.lon, centre.lat);
  ::GridFileRecord answering;
  if (answer.kind == HOVRA_KIND_GRID && engine->GetRecord(answer.slot, &answering) &&
      !EqualsIgnoringCase(answering.name, name) && CataloguedBefore(answering.name, name)) {
    error = "would never answer at its centre, " + centre.text + ": " + answering.name +
            " answers there, and the catalogue takes it first (" + kCatalogueOrder +
            "); nothing is installed. Give a --name that comes before " + answering.name +
            ", or remove that grid";
    return false;
  }
  if (force) return true;
  for (std::int32_t slot = 0; slot < engine->BuiltInIndex(); ++slot) {
    ::GridFileRecord record;
    if (!engine->GetRecord(slot, &record) || EqualsIgnoringCase(record.name, name) ||
        std::memcmp(&record.header, &header, sizeof header) != 0) {
      continue;
    }
    if (SameBytes((fs::path(dir) / record.name).string(), staged)) {
      error = std::string("is the grid already installed as ") + record.name +
              "; give --force to install it under this name too";
      return false;
    }
  }
  return true;
}

// Catalogues `dir`, prints the grid's row and the height at its centre;
// false with a message when the grid is not catalogued or does not answer
// there.
bool CheckInstalled(const std::string& dir, const std::string& name, std::string& error) {
  const std::unique_ptr<GeoidEngine> engine = LoadEngine(dir, kCommand);
  if (engine == nullptr) {
    error = "the grid directory cannot be catalogued";
    return false;
  }
  const std::int32_t slot = SlotNamed(*engine, name);
  if (slot < 0) {
    error = name + " is not catalogued";
    for (const PassedOverFile& file : engine->PassedOver()) {
      if (EqualsIgnoringCase(file.name, name)) error += ": " + file.reason;
    }
    return false;
  }
  ::GridFileRecord record;
  engine->GetRecord(slot, &record);
  const bool escapeText = IsTerminal(stdout);
  const std::string table =
      RenderGridRows({GridRowNames(), GridRowFields(slot, record, escapeText)}, Format::kTable);
  std::fwrite(table.data(), 1, table.size(), stdout);
  const Centre centre = GridCentre(record.header);
  const EngineAnswer answer = engine->Lookup(centre.lon, centre.lat);
  std::string heightText;
  AppendNumber(heightText, answer.height, 4);
  ::GridFileRecord answering;
  const bool known = engine->GetRecord(answer.slot, &answering);
  if (answer.slot == slot) {
    std::printf("check: N = %s m at %s, from %s\n", heightText.c_str(), centre.text.c_str(),
                record.name);
    return true;
  }
  error = "at its centre, " + centre.text + ", " +
          (!known ? std::string("nothing")
           : answering.kind == HOVRA_KIND_BUILT_IN
               ? std::string("the built-in model")
               : std::string(answering.name) + " (slot " + std::to_string(answer.slot) + ")") +
          " answers: " +
          (answer.slot < slot && answering.kind != HOVRA_KIND_BUILT_IN
               ? "that grid comes first in the table"
               : "the grid has no height around it");
  return false;
}

// The heights' range check: none beyond what any geoid of the Earth reaches,
// unless `anyRange`.
bool CheckRange(const std::string& source, const ImportReport& imported, bool anyRange,
                std::string& error) {
  const LargestNode& node = imported.largest;
  if (anyRange || std::fabs(node.height) <= kLargestGeoidHeight) return true;
  error = source + ": the node at longitude " + NodeText(node.lon) + ", latitude " +
          NodeText(node.lat) + " has the height " + NodeText(node.height) + " m (read in " +
          imported.units.name +
          "), beyond the +-150 m of any geoid of the Earth; give --units if the file's unit is "
          "wrong, or --any-range to install it all the same";
  return false;
}

// Keeps the grid at `target` that a commit is to replace as a second link
// under a staging name of the target, locked, so that it can be put back.
// Nothing is kept where the file system has no hard links.
void KeepPrevious(const std::string& target, StagedOutput& previous) {
  std::error_code failure;
  if (!fs::exists(fs::symlink_status(target, failure))) return;
  const fs::path where(target);
  for (int serial = 50; serial < 100; ++serial) {
    const std::string path =
        (where.parent_path() / StagingFileName(where.filename().string(), os::ProcessId(), serial))
            .string();
    fs::create_hard_link(target, path, failure);
    if (failure == std::errc::file_exists) continue;
    if (failure) return;
    previous.target = target;
    previous.path = path;
    // Locked, so that no sweep takes it meanwhile, where this user may
    // open it for writing.
    previous.file = os::OpenExisting(path.c_str());
    if (previous.file >= 0) os::TryLock(previous.file, true);
    return;
  }
}

// Puts the grid kept by KeepPrevious back at `target`, or removes the new
// grid when there was none before (`replacing` false). False with a message
// when it cannot.
bool PutPreviousBack(const std::string& target, bool replacing, StagedOutput& previous,
                     std::string& error) {
  std::error_code failure;
  if (previous.path.empty() && replacing) {
    error = target +
            ": the grid it replaced could not be kept (the file system makes no hard "
            "links), so the new one stays";
    return false;
  }
  if (previous.path.empty()) {
    fs::remove(target, failure);
  } else {
    fs::rename(previous.path, target, failure);
    if (!failure) previous.path.clear();
  }
  if (!failure) return true;
  error = target + ": the grid before it cannot be put back (" + failure.message() + ")";
  return false;
}

int Run(const Arguments& args) {
  if (args.positionals.size() != 1) return UsageError("expected SRC");
  const std::string source = args.positionals[0];
  ImportRequest import;
  import.source = source;
  std::string error;
  if (args.Has("region")) {
    Region region;
    if (!ParseRegion(args.Values("region"), region, error)) return UsageError(error);
    import.region = region;
  }
  if (!ReadHeightOptions(args, import, error)) return UsageError(error);
  const std::string name = args.Has("name") ? args.Value("name") : DefaultName(source);
  const std::string badName = WhyNotAGridName(name);
  if (!badName.empty()) return UsageError("--name " + name + ": " + badName);
  const std::string why = cv::WhyNeverCatalogued(name);
  if (!why.empty()) {
    return UsageError((args.Has("name") ? "--name " : "the name ") + name +
                      ": the library never catalogues it (" + why + ")" +
                      (args.Has("name") ? "" : "; give --name"));
  }
  const std::string description = args.Has("description")
                                      ? args.Value("description")
                                      : MakeDescription(fs::path(source).filename().string());
  const std::string whyNot = WhyNotADescription(description);
  if (!whyNot.empty()) return UsageError("--description: " + whyNot);
  const bool force = args.Has("force");

  std::string dir;
  if (const int failed =
          FindGridDirectory(args.Value("dir"), LibraryGridDirectory(), kCommand, dir))
    return failed;
  DescriptionsFile descriptions;
  if (!CheckDescriptionsFile(dir, descriptions, error)) return ReportFailure(kCommand, error);
  const std::string target = (fs::path(dir) / name).string();
  for (const std::string& existing : EntriesNamed(dir, name)) {
    if (existing != name) {
      return ReportFailure(kCommand, target + ": the directory holds " + existing +
                                         ", the same name in other letter case; remove it first");
    }
  }
  if (!CheckTarget(target, source, force, error)) return ReportFailure(kCommand, error);

  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(target));
  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(descriptions.target));
  // The float grid and the zoned grid are staging files of the target, each
  // locked until it is renamed or removed, so that a run cut short leaves
  // nothing that the next one does not sweep.
  StagedOutput floatGrid;
  import.output = target;
  import.force = force;
  import.stagedInto = &floatGrid;
  // The imported heights go on to the compressor in memory: the float grid
  // is not read again.
  std::vector<float> heights;
  import.heldCells = &heights;
  ImportReport imported;
  const auto importStart = std::chrono::steady_clock::now();
  if (!ImportGrid(import, imported, error)) return ReportFailure(kCommand, error);
  const std::chrono::duration<double> importTime = std::chrono::steady_clock::now() - importStart;
  if (!CheckRange(source, imported, args.Has("any-range"), error)) {
    return ReportFailure(kCommand, error);
  }
  StagedOutput zoned;
  CompressRequest compress;
  compress.source = floatGrid.path;
  compress.output = target;
  compress.force = force;
  compress.stagedInto = &zoned;
  compress.heldCells = &heights;
  CompressReport compressed;
  if (!CompressGrid(compress, compressed, error)) {
    return ReportFailure(kCommand, ReplaceName(error, floatGrid.path, target));
  }
  std::vector<ProgressPhase> phases = CompressPhases(compressed);
  phases.insert(phases.begin(), ProgressPhase{"import", importTime.count()});
  ShowPhaseShares(phases);
  DiscardStagedOutput(floatGrid);
  if (!CheckPlace(dir, name, zoned.path, imported.header, force, error)) {
    return ReportFailure(kCommand, target + ": " + error);
  }
  // The descriptions line first, under its lock, then the grid: a grid that
  // cannot be put in place takes the line back.
  if (!CommitDescriptionLine(descriptions, name, description, error)) {
    return ReportFailure(kCommand, error);
  }
  StagedOutput previous;
  std::error_code absent;
  const bool replacing = fs::exists(fs::symlink_status(target, absent));
  if (replacing) KeepPrevious(target, previous);
  if (!CommitStagedOutput(zoned, error)) {
    std::string restoreError;
    if (!RestoreDescriptions(descriptions, restoreError)) error += "; " + restoreError;
    return ReportFailure(kCommand, error);
  }
  std::printf("%s: %d x %d nodes in %d x %d zones, %llu bytes\n", target.c_str(),
              compressed.columns, compressed.rows, compressed.zonesPerAxis, compressed.zonesPerAxis,
              static_cast<unsigned long long>(compressed.outputBytes));
  if (imported.units.metres != 1.0) {
    std::printf("units: %s, converted to metres\n", imported.units.name.c_str());
  }
  if (imported.filled > 0) {
    std::printf("filled: %lld nodes without a height\n", static_cast<long long>(imported.filled));
  }
  if (!CheckInstalled(dir, name, error)) {
    error = target + ": " + error;
    std::string restoreError;
    if (PutPreviousBack(target, replacing, previous, restoreError) &&
        RestoreDescriptions(descriptions, restoreError)) {
      error += "; nothing is installed";
    } else {
      error += "; " + restoreError;
    }
    return ReportFailure(kCommand, error);
  }
  return kExitSuccess;
}

}  // namespace

// A const object at namespace scope is local to its file unless declared extern, and the command
// table in main.cpp needs its address.
extern const Command kInstallCommand = {
    .name = "install",
    .title = kCommand,
    .summary = "a geoid grid put into a grid directory in one step, catalogued and checked",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
