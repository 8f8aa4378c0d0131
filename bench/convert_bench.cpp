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
#include "hovra/conversion/grid_conversion.h"
#include "hovra32.h"
#include "plain_io.h"
#include "ratio_main.h"
#include "support/conversion.h"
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
// Choosing n (the screen, then the library's writer and the read-back of each
// candidate), and the same with that n given, which leaves out the search.
BENCHMARK_CAPTURE(Compress, ChoosingZones, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compress, GivenZones, false)->Unit(benchmark::kMillisecond);

// The compressor's exported calling sequence on the same n, a system call a
// cell and a zone (what the command ran before it had the library's writer
// of whole files), and that writer alone, both writing the same bytes.
struct Exported {
  std::int32_t EnableTrnFile(const char* path) { return ::EnableTrnFile(path); }
  std::int32_t DisableTrnFile(std::int32_t h) { return ::DisableTrnFile(h); }
  std::int32_t GetUnitCnt(const char* path) { return ::GetUnitCnt(path); }
  void GetIntvl(std::int32_t* rows, std::int32_t* cols) { ::GetIntvl(rows, cols); }
  void SetIntvl(std::int32_t n) { ::SetIntvl(n); }
  std::int32_t CheckZone(std::int32_t n, std::int32_t zone) { return ::CheckZone(n, zone); }
  std::int32_t NewAGridFile(const char* path) { return ::NewAGridFile(path); }
  void SecondPhaseWrite(std::int32_t z, std::int32_t n, std::int32_t* rows, std::int32_t* cols) {
    ::SecondPhaseWrite(z, n, rows, cols);
  }
  std::int32_t WriteZoneTable(std::int32_t zone, std::int32_t n) {
    return ::WriteZoneTable(zone, n);
  }
  std::int32_t ThirdPhaseWrite(std::int32_t* rows, std::int32_t* cols) {
    return ::ThirdPhaseWrite(rows, cols);
  }
  std::int32_t ProcessIntTable(std::int32_t col, std::int32_t row) {
    return ::ProcessIntTable(col, row);
  }
  std::int32_t CloseAGridFile(std::int32_t h) { return ::CloseAGridFile(h); }
};

void ExportedSequence(benchmark::State& state) {
  Setup& s = TheSetup();
  const hovra::test::CurrentDir cd(s.dir.path());
  Exported api;
  for (auto _ : state) {
    const hovra::test::ConversionResults results =
        hovra::test::RunConversion(api, s.floatGrid, s.dir.Path("sequence.g1"), s.zonesPerAxis);
    if (results.cellsFailed != 0) state.SkipWithError("a cell failed");
  }
}
BENCHMARK(ExportedSequence)->Unit(benchmark::kMillisecond);

void LibraryWriter(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    std::int32_t failing = -1;
    std::string error;
    if (!hovra::conversion::WriteZonedGrid(s.floatGrid, s.dir.Path("writer.g1"), s.zonesPerAxis,
                                           failing, error)) {
      state.SkipWithError(error.c_str());
    }
  }
}
BENCHMARK(LibraryWriter)->Unit(benchmark::kMillisecond);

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
        [] { return std::string("compression with n given / plain read and write"); }},
       {"LibraryWriter", "PlainCompress",
        [] { return std::string("the library's writer alone / plain read and write"); }},
       {"ExportedSequence", "PlainCompress",
        [] { return std::string("the exported calling sequence / plain read and write"); }}});
  std::printf(
      "sizes: GTX %llu bytes, float grid %llu bytes, zoned grid %llu bytes "
      "(n = %d, %d zone counts written and read back); float / zoned = %.3f\n",
      static_cast<unsigned long long>(s.gtxBytes), static_cast<unsigned long long>(s.floatBytes),
      static_cast<unsigned long long>(s.zonedBytes), s.zonesPerAxis, s.writes,
      s.zonedBytes > 0 ? static_cast<double>(s.floatBytes) / s.zonedBytes : 0.0);
  return status;
}
