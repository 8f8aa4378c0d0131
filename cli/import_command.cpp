// hovra import SRC OUT [--region WEST SOUTH EAST NORTH] [--fill HEIGHT] [--force]
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "convert/command_line.h"
#include "convert/parse_number.h"
#include "import/gtx_import.h"

namespace hovra::cli {

namespace {

constexpr const char* kUsage =
    "usage: hovra import SRC OUT [--region WEST SOUTH EAST NORTH] [--fill HEIGHT] [--force]\n"
    "  Converts the GTX geoid grid SRC (PROJ's vertical-grid format) into the float grid OUT\n"
    "  that `hovra compress` takes. --region keeps the nodes covering the region (degrees;\n"
    "  EAST below WEST crosses the 180-degree meridian); --fill stores HEIGHT (metres) at\n"
    "  nodes without a height, which are refused otherwise; --force replaces OUT.\n";

// Each table entry pairs an option with its number of values and a handler that writes into
// request. The handlers capture request by reference, which is sound because the table lives only
// as long as this call. On false some options may already have been stored, so the caller must
// drop the request.
bool ParseArguments(int argc, char** argv, ImportRequest& request, std::string& error) {
  const std::vector<Option> options = {
      {"--region", 4,
       [&request](char** v, std::string& e) {
         // Parsed into a local first, so request.region is set only when all four numbers are
         // good. The order is that of the command line: west, south, east, north.
         Region r;
         if (!ParseNumber(v[0], r.west) || !ParseNumber(v[1], r.south) ||
             !ParseNumber(v[2], r.east) || !ParseNumber(v[3], r.north)) {
           e = "--region: WEST SOUTH EAST NORTH must be numbers (degrees)";
           return false;
         }
         request.region = r;
         return true;
       }},
      {"--fill", 1,
       [&request](char** v, std::string& e) {
         double height = 0.0;
         if (!ParseNumber(v[0], height)) {
           e = "--fill needs a height in metres";
           return false;
         }
         request.fill = static_cast<float>(height);
         return true;
       }},
      {"--force", 0, [&request](char**, std::string&) { return request.force = true; }},
  };
  std::vector<std::string> paths;
  // The 2 is the number of paths expected, SRC then OUT; paths is indexed only after this call has
  // succeeded.
  if (!ParseCommandLine(argc, argv, options, 2, paths, error)) return false;
  request.source = paths[0];
  request.output = paths[1];
  return true;
}

}  // namespace

// Returns 2 for bad arguments, with the usage text after the message, 1 when the import fails, and
// 0 on success. Errors go to stderr, so stdout carries nothing but the report of a finished
// import.
int RunImportCommand(int argc, char** argv) {
  ImportRequest request;
  std::string error;
  if (!ParseArguments(argc, argv, request, error)) {
    std::fprintf(stderr, "hovra import: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  ImportReport report;
  if (!ImportGtx(request, report, error)) {
    std::fprintf(stderr, "hovra import: %s\n", error.c_str());
    return 1;
  }
  // Read only after ImportGtx has succeeded, as the header describes the grid written.
  const GridHeader& h = report.header;
  std::printf("%s: %d x %d nodes from longitude %g, latitude %g, spacing %g x %g degrees\n",
              request.output.c_str(), h.columnCount, h.rowCount, double{h.lonOrigin},
              double{h.latOrigin}, double{h.lonSpacing}, double{h.latSpacing});
  std::printf("size: %llu bytes (float grid)\n", static_cast<unsigned long long>(report.bytes));
  // Filled and nudged nodes hold heights that differ from the source, so each count gets a line
  // when it is not 0.
  if (report.filled > 0) {
    std::printf("filled: %lld nodes without a height\n", static_cast<long long>(report.filled));
  }
  if (report.nudged > 0) {
    std::printf("stored as 1e-9 m: %lld nodes of height 0\n",
                static_cast<long long>(report.nudged));
  }
  return 0;
}

}  // namespace hovra::cli
