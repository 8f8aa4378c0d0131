// hovra install SRC: a geoid grid put into a grid directory in one step,
// imported, compressed with the fewest zones that hold it, named so that
// discovery catalogues it, and described in the directory's descriptions
// file; then catalogued as the library will and checked at its centre.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/grid_directory.h"
#include "cli/common/grid_rows.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"
#include "cli/compress/grid_compression.h"
#include "cli/import/grid_import.h"
#include "cli/install/descriptions_update.h"
#include "cli/staging/leftover_files.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

namespace fs = std::filesystem;
namespace cv = conversion;

constexpr char kCommand[] = "hovra install";
constexpr char kDescriptionsFile[] = "gridfile.pm1";

constexpr KnownOption kOptions[] = {
    {"dir", 1}, {"region", 4}, {"name", 1}, {"description", 1}, {"force", 0}, {"help", 0}, {"h", 0},
};

void PrintHelp(std::FILE* to) {
  std::fputs(
      "Usage: hovra install SRC [--dir DIR] [--region W S E N] [--name NAME]\n"
      "                         [--description TEXT] [--force]\n"
      "\n"
      "Puts the geoid grid SRC (anything 'hovra import' reads: GTX, or any raster\n"
      "GDAL reads in longitude and latitude), or the region of it, into the grid\n"
      "directory DIR in one step: imports it, compresses it with the fewest zones\n"
      "that hold it, writes it as NAME, and adds or updates NAME's line in DIR's\n"
      "descriptions file (gridfile.pm1; every other line stays as it was). No\n"
      "intermediate file is left. Then catalogues DIR as the library does and\n"
      "prints the grid's row of the table and the height at its centre; when the\n"
      "grid does not answer there (a grid before it in the table covers it, or it\n"
      "has no height there), says so and exits 1.\n"
      "\n"
      "Options:\n"
      "  --dir DIR           grid directory (default: $HOVRA_GRID_DIR, else the\n"
      "                      library's own directory)\n"
      "  --region W S E N    only the nodes covering the region (degrees), as import\n"
      "  --name NAME         the grid file's name, one that discovery catalogues: at\n"
      "                      most 12 characters ending in .g1 (default: SRC's name,\n"
      "                      cut to 9 characters, with .g1)\n"
      "  --description TEXT  its description, at most 59 characters (default: SRC's\n"
      "                      file name)\n"
      "  --force             replace an existing grid of that name\n"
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
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    if (kept && stem.size() < 9) stem.push_back(c);
  }
  return (stem.empty() ? "geoid" : stem) + ".g1";
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The entries of `dir` whose names equal `name` but for letter case, in
// byte order.
std::vector<std::string> EntriesNamed(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    const std::string entryName = entry.path().filename().string();
    if (EqualsIgnoringCase(entryName, name)) found.push_back(entryName);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The descriptions file the library reads in `dir`: one of exactly that
// name, else one that differs only in letter case as the library finds it,
// else a new one. Empty when the path is too long for the system.
std::string DescriptionsPath(const std::string& dir) {
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != os::kDirSeparator) {
    prefix.push_back(os::kDirSeparator);
  }
  char path[os::kMaxPath];
  if (!os::ResolveOwnFile(prefix.c_str(), kDescriptionsFile, path, sizeof path)) return {};
  return path;
}

// Removes the intermediate float grid however the install ends.
struct Intermediate {
  std::string path;
  ~Intermediate() {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
};

// Writes `content` as the descriptions file at `path`, whole or not at all.
bool WriteDescriptions(const std::string& path, const std::string& content, std::string& error) {
  if (!CheckTarget(path, "", true, error)) return false;
  StagedOutput staged;
  if (!BeginStagedOutput(path, true, staged, error)) return false;
  if (os::Append(staged.file, content.data(), content.size()) < 0) {
    error = path + ": writing failed";
    return false;
  }
  return CommitStagedOutput(staged, error);
}

bool UpdateDescriptionsFile(const std::string& dir, const std::string& name,
                            const std::string& description, std::string& error) {
  const std::string path = DescriptionsPath(dir);
  if (path.empty()) {
    error = dir + ": too long a path for the descriptions file";
    return false;
  }
  std::string content;
  std::error_code missing;
  if (fs::exists(path, missing)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = path + ": cannot be read";
      return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
      error = path + ": reading failed";
      return false;
    }
  }
  return WriteDescriptions(path, UpdateDescriptions(content, name, description), error);
}

// The slot of the grid named `name` in the engine's table, or -1.
std::int32_t SlotNamed(const GeoidEngine& engine, const std::string& name) {
  for (std::int32_t slot = 0; slot < engine.BuiltInIndex(); ++slot) {
    ::GridFileRecord record;
    if (engine.GetRecord(slot, &record) && EqualsIgnoringCase(record.name, name)) return slot;
  }
  return -1;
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
  const ::GridHeader& h = record.header;
  const double lon = WrapLongitude(h.lonOrigin + (h.columnCount - 1) / 2 * double{h.lonSpacing});
  const double lat = h.latOrigin + (h.rowCount - 1) / 2 * double{h.latSpacing};
  const EngineAnswer answer = engine->Lookup(lon, lat);
  std::string lonText, latText, heightText;
  AppendNumber(lonText, lon, kShortest);
  AppendNumber(latText, lat, kShortest);
  AppendNumber(heightText, answer.height, 4);
  ::GridFileRecord answering;
  const bool known = engine->GetRecord(answer.slot, &answering);
  if (answer.slot == slot) {
    std::printf("check: N = %s m at %s %s, from %s\n", heightText.c_str(), lonText.c_str(),
                latText.c_str(), record.name);
    return true;
  }
  error = "at its centre, " + lonText + " " + latText + ", " +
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
  const std::string name = args.Has("name") ? args.Value("name") : DefaultName(source);
  const std::string why = cv::WhyNeverCatalogued(name);
  if (!why.empty()) {
    return UsageError((args.Has("name") ? "--name " : "the name ") + name +
                      ": the library never catalogues it (" + why + ")" +
                      (args.Has("name") ? "" : "; give --name"));
  }
  const std::string description = args.Has("description")
                                      ? args.Value("description")
                                      : fs::path(source).filename().string().substr(0, 59);
  const std::string whyNot = WhyNotADescription(description);
  if (!whyNot.empty()) return UsageError("--description: " + whyNot);
  const bool force = args.Has("force");

  std::string dir;
  if (const int failed = FindGridDirectory(args.Value("dir"), kCommand, dir)) return failed;
  const std::string target = (fs::path(dir) / name).string();
  for (const std::string& existing : EntriesNamed(dir, name)) {
    if (existing != name) {
      return ReportFailure(kCommand, target + ": the directory holds " + existing +
                                         ", the same name in other letter case; remove it first");
    }
  }
  if (!CheckTarget(target, source, force, error)) return ReportFailure(kCommand, error);

  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(target));
  // The float grid lives beside the target under a staging name of its own,
  // so that a run cut short leaves nothing that the next one does not sweep.
  Intermediate intermediate;
  intermediate.path = (fs::path(dir) / StagingFileName(name, os::ProcessId(), 0)).string();
  import.output = intermediate.path;
  ImportReport imported;
  if (!ImportGrid(import, imported, error)) return ReportFailure(kCommand, error);
  CompressRequest compress;
  compress.source = intermediate.path;
  compress.output = target;
  compress.force = force;
  CompressReport compressed;
  if (!CompressGrid(compress, compressed, error)) return ReportFailure(kCommand, error);
  std::printf("%s: %d x %d nodes in %d x %d zones, %llu bytes\n", target.c_str(),
              compressed.columns, compressed.rows, compressed.zonesPerAxis, compressed.zonesPerAxis,
              static_cast<unsigned long long>(compressed.outputBytes));
  if (!UpdateDescriptionsFile(dir, name, description, error)) {
    return ReportFailure(kCommand, error);
  }
  if (!CheckInstalled(dir, name, error)) return ReportFailure(kCommand, target + ": " + error);
  return kExitSuccess;
}

}  // namespace

extern const Command kInstallCommand = {
    .name = "install",
    .title = kCommand,
    .summary = "a geoid grid put into a grid directory in one step, catalogued and checked",
    .options = kOptions,
    .printHelp = PrintHelp,
    .run = Run,
};

}  // namespace hovra::cli
