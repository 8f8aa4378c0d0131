// The conversion commands on the global EGM96 15-minute grid that PROJ ships
// (1440 x 721 nodes, imported as 1441 x 721 with the closing column):
// import, and compression including the choice of the zone count and the
// read-back of every node, each against a plain read and write of the same
// bytes in large pieces. Prints those ratios and the files' sizes.
//
//   convert_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/compress/grid_compression.h"
#include "cli/import/grid_import.h"
#include "plain_io.h"
#include "ratio_main.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kGtx = "/usr/share/proj/egm96_15.gtx";

struct Setup {
  hovra::test::TempDir dir;
  std::string floatGrid = dir.Path("egm96.grd");
  std::string zoned = dir.Path("G03U0001.G1");
  std::uint64_t gtxBytes = 0;
  std::uint64_t floatBytes = 0;
  std::uint64_t zonedBytes = 0;
  std::int32_t zonesPerAxis = 0;
  std::int32_t writes = 0;

  Setup() {
    std::error_code failure;
    gtxBytes = std::filesystem::file_size(kGtx, failure);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void Import(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    hovra::cli::ImportRequest request{kGtx, s.floatGrid, {}, {}, true};
    hovra::cli::ImportReport report;
    std::string error;
    if (!hovra::cli::ImportGrid(request, report, error)) state.SkipWithError(error.c_str());
    s.floatBytes = report.bytes;
  }
}
BENCHMARK(Import)->Unit(benchmark::kMillisecond);

void Compress(benchmark::State& state, bool choose) {
  Setup& s = TheSetup();
  const hovra::test::CurrentDir cd(s.dir.path());
  for (auto _ : state) {
    hovra::cli::CompressRequest request{s.floatGrid, s.zoned, {}, true};
    if (!choose) request.zones = s.zonesPerAxis;
    hovra::cli::CompressReport report;
    std::string error;
    if (!hovra::cli::CompressGrid(request, report, error)) state.SkipWithError(error.c_str());
    s.zonedBytes = report.outputBytes;
    s.zonesPerAxis = report.zonesPerAxis;
    if (choose) s.writes = report.writes;
  }
  state.counters["n"] = s.zonesPerAxis;
}
// Choosing n (screen, CheckZone, write and read-back of each candidate), and
// the same with that n given, which leaves out the search.
BENCHMARK_CAPTURE(Compress, ChoosingZones, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compress, GivenZones, false)->Unit(benchmark::kMillisecond);

void PlainImport(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) hovra::bench::ReadAndWrite(kGtx, s.dir.Path("plain"), s.floatBytes);
}
BENCHMARK(PlainImport)->Unit(benchmark::kMillisecond);

void PlainCompress(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) hovra::bench::ReadAndWrite(s.floatGrid, s.dir.Path("plain"), s.zonedBytes);
}
BENCHMARK(PlainCompress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::filesystem::exists(kGtx)) {
    std::printf("skipped: %s is missing (Debian: proj-data)\n", kGtx);
    return 0;
  }
  const Setup& s = TheSetup();
  const int status = hovra::bench::RunWithRatios(
      argc, argv,
      {{"Import", "PlainImport", [] { return std::string("import / plain read and write"); }},
       {"Compress/ChoosingZones", "PlainCompress",
        [] { return std::string("compression choosing n / plain read and write"); }},
       {"Compress/GivenZones", "PlainCompress",
        [] { return std::string("compression with n given / plain read and write"); }}});
  std::printf(
      "sizes: GTX %llu bytes, float grid %llu bytes, zoned grid %llu bytes "
      "(n = %d, %d zone counts written and read back); float / zoned = %.3f\n",
      static_cast<unsigned long long>(s.gtxBytes), static_cast<unsigned long long>(s.floatBytes),
      static_cast<unsigned long long>(s.zonedBytes), s.zonesPerAxis, s.writes,
      s.zonedBytes > 0 ? static_cast<double>(s.floatBytes) / s.zonedBytes : 0.0);
  return status;
}
