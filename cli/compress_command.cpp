// hovra compress SRC OUT [--zones N] [--force]
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "compress/grid_compression.h"
#include "convert/command_line.h"
#include "convert/parse_number.h"

namespace hovra::cli {

namespace {

constexpr const char* kUsage =
    "usage: hovra compress SRC OUT [--zones N] [--force]\n"
    "  Compresses the float grid SRC (as `hovra import` writes it) into the zoned grid OUT\n"
    "  through the library's compressor. Without --zones it takes the smallest number of\n"
    "  zone blocks per axis for which every block passes the range check and every node\n"
    "  reads back within 0.0001 m; --force replaces OUT.\n";

// The option callbacks write into the request as they run, so a failed parse can leave it partly
// filled; RunCompressCommand then stops without using it.
bool ParseArguments(int argc, char** argv, CompressRequest& request, std::string& error) {
  const std::vector<Option> options = {
      {"--zones", 1,
       [&request](char** v, std::string& e) {
         std::int32_t n = 0;
         // The bound keeps n * n within an int32: 46340 squared is 2147395600, while 46341 squared
         // would pass 2147483647.
         if (!ParseCount(v[0], 46340, n)) {
           e = "--zones needs a whole number of zone blocks per axis, 1 to 46340";
           return false;
         }
         request.zones = n;
         return true;
       }},
      {"--force", 0, [&request](char**, std::string&) { return request.force = true; }},
  };
  std::vector<std::string> paths;
  if (!ParseCommandLine(argc, argv, options, 2, paths, error)) return false;
  // ParseCommandLine succeeds only with exactly two positionals, so both indexes exist.
  request.source = paths[0];
  request.output = paths[1];
  return true;
}

}  // namespace

// Exit status 2 with the usage text means a bad command line, 1 a failed compression, 0 success.
// The report is read only after CompressGrid has succeeded.
int RunCompressCommand(int argc, char** argv) {
  CompressRequest request;
  std::string error;
  if (!ParseArguments(argc, argv, request, error)) {
    std::fprintf(stderr, "hovra compress: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  CompressReport report;
  if (!CompressGrid(request, report, error)) {
    std::fprintf(stderr, "hovra compress: %s\n", error.c_str());
    return 1;
  }
  // An output size of 0 gives a ratio of 0 instead of a division by zero; 3000000 source bytes
  // against 1000000 output bytes print 3.000.
  const double ratio = report.outputBytes > 0 ? static_cast<double>(report.sourceBytes) /
                                                    static_cast<double>(report.outputBytes)
                                              : 0.0;
  std::printf("%s: %d x %d nodes\n", request.output.c_str(), report.columns, report.rows);
  // The cast comes before the multiplication, so the product is formed in 64 bits: n = 1183 prints
  // 1399489 zones.
  std::printf("zones: n = %d per axis, %lld zones\n", report.zonesPerAxis,
              static_cast<long long>(report.zonesPerAxis) * report.zonesPerAxis);
  std::printf("size: %llu bytes float source, %llu bytes zoned output\n",
              static_cast<unsigned long long>(report.sourceBytes),
              static_cast<unsigned long long>(report.outputBytes));
  std::printf("ratio: %.3f (source / output)\n", ratio);
  std::printf("largest read-back error: %.7f m\n", report.largestError);
  std::printf("zone counts written and read back: %d\n", report.writes);
  return 0;
}

}  // namespace hovra::cli
