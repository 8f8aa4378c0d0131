// hovra compress SRC OUT [--zones N] [--force] [--any-name]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common/arguments.h"
#include "cli/common/command.h"
#include "cli/common/messages.h"
#include "cli/common/number_text.h"
#include "cli/compress/grid_compression.h"
#include "cli/staging/leftover_files.h"
#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

// `value` with a comma between groups of three digits: 1,399,489.
std::string Grouped(std::uint64_t value) {
  // The commas go in from the right, so the positions still to come on the left do not shift. For
  // 1399489 the first goes in at 4 (1399,489) and the next at 1 (1,399,489); then `at` is 1 and
  // the loop ends. Testing `at > 3` before subtracting keeps the unsigned index from wrapping and
  // leaves numbers of up to three digits bare.
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

constexpr char kCommand[] = "hovra compress";

// Repeats limits that are enforced elsewhere: the name rule of WhyNeverCatalogued and the
// tolerance of ReadBackTolerance. A change to either has to be made here too.
constexpr const char* kUsage =
    "Usage: hovra compress SRC OUT [--zones N] [--force] [--any-name]\n"
    "  Compresses the float grid SRC (as `hovra import` writes it) into the zoned grid OUT\n"
    "  through the library's compressor. Without --zones it takes the smallest number of\n"
    "  zone blocks per axis, up to one more than the grid's columns or rows, for which\n"
    "  every block passes the range check and every node reads back within 0.0001 m (and\n"
    "  the float32 rounding of the height).\n"
    "  SRC must be a regular file whose heights are finite, OUT a regular file or absent;\n"
    "  --force replaces an existing OUT. OUT's name must be one the library catalogues:\n"
    "  at most 12 characters ending in .g1 (either case), and for a name with G first\n"
    "  and A, H, P or U fourth, 9 or 3 third; --any-name writes any other name, which\n"
    "  no grid directory then reads.\n";

// ReadRequest parses the value of "zones"; "force" and "any-name" count by their presence alone.
constexpr KnownOption kOptions[] = {
    {"zones", 1}, {"force", 0}, {"any-name", 0}, {"help", 0}, {"h", 0},
};

// Leaves `request.zones` empty without --zones, which is what makes CompressGrid search for the
// count.
bool ReadRequest(const Arguments& args, CompressRequest& request, std::string& error) {
  if (!ReadSourceAndOutput(args, request.source, request.output, error)) return false;
  if (args.Has("zones")) {
    int n = 0;
    // 46340 is the largest count whose square, 2147395600, still fits a signed 32-bit integer. The
    // tighter limit that depends on the grid is tested by CompressGrid, once the header is known.
    if (!ParseCount(args.Value("zones"), 1, 46340, n)) {
      error = "--zones needs a whole number of zone blocks per axis, 1 to 46340";
      return false;
    }
    request.zones = n;
  }
  request.force = args.Has("force");
  return true;
}

// Refuses bad arguments and names before it clears leftovers or compresses. The report is printed
// only after CompressGrid has succeeded, since `report` is filled in only then.
int Run(const Arguments& args) {
  CompressRequest request;
  std::string error;
  if (!ReadRequest(args, request, error)) return ReportUsageError(kCommand, error);
  // Only the last component of the path is judged, so the directory may have any name and length.
  const std::string why =
      conversion::WhyNeverCatalogued(std::filesystem::path(request.output).filename().string());
  if (!why.empty() && !args.Has("any-name")) {
    return ReportFailure(kCommand, "refusing " + request.output +
                                       ", a name the library never catalogues: " + why +
                                       " (--any-name writes it all the same)");
  }
  ReportLeftovers(kCommand, RemoveLeftoverStagingFiles(request.output));
  ReportLeftovers(kCommand, RemoveLeftoverScratchFiles());
  CompressReport report;
  if (!CompressGrid(request, report, error)) return ReportFailure(kCommand, error);
  ShowPhaseShares(CompressPhases(report));
  // Above 1 the zoned file is the smaller one: 4000000 source bytes against 2000000 written give
  // 2.000. The test avoids a division by zero.
  const double ratio = report.outputBytes > 0 ? static_cast<double>(report.sourceBytes) /
                                                    static_cast<double>(report.outputBytes)
                                              : 0.0;
  std::printf("%s: %d x %d nodes\n", request.output.c_str(), report.columns, report.rows);
  std::printf("zones: n = %d per axis, %lld zones\n", report.zonesPerAxis,
              static_cast<long long>(report.zonesPerAxis) * report.zonesPerAxis);
  std::printf("size: %llu bytes float source, %llu bytes zoned output\n",
              static_cast<unsigned long long>(report.sourceBytes),
              static_cast<unsigned long long>(report.outputBytes));
  std::printf("ratio: %.3f (source / output)\n", ratio);
  // Widened before multiplying, so that neither product is computed in 32 bits.
  const std::uint64_t zones = static_cast<std::uint64_t>(report.zonesPerAxis) *
                              static_cast<std::uint64_t>(report.zonesPerAxis);
  const std::uint64_t nodes =
      static_cast<std::uint64_t>(report.columns) * static_cast<std::uint64_t>(report.rows);
  if (report.outputBytes > report.sourceBytes) {
    std::printf(
        "larger than the source: %s zones for %s nodes; the 16-bit cells of a zone span "
        "at most 6.55 m of heights, and each zone adds a 4-byte base, so a steep grid needs "
        "many zones\n",
        Grouped(zones).c_str(), Grouped(nodes).c_str());
  }
  std::printf(
      "largest read-back error: %.7f m (allowed: 0.0001 m and the float32 rounding of the "
      "height)\n",
      report.largestError);
  // With a given count no search runs and `candidates` stays 0, so the line is left out. Otherwise
  // it counts the zone counts that passed the range screen, not all those tried.
  if (!request.zones) {
    std::printf("zone counts read back in memory: %d\n", report.candidates);
  }
  std::printf("zone counts written and read back: %d\n", report.writes);
  // The grid file is in place before the first line of the report, hence the wording handed over
  // here.
  return FinishOutput(kCommand, "the report (" + request.output + " is written)");
}

}  // namespace

// A const object at namespace scope has internal linkage by default; `extern` lets other source
// files refer to it. The designated initializers must keep the order in which the members are
// declared.
extern const Command kCompressCommand = {
    .name = "compress",
    .title = kCommand,
    .summary = "a float grid as a zoned grid file, in the fewest zones that hold it",
    .options = kOptions,
    .usage = kUsage,
    .run = Run,
};

}  // namespace hovra::cli
