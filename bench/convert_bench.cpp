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

#include "compress/grid_compression.h"
#include "import/gtx_import.h"
#include "platform/platform.h"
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
    if (!hovra::cli::ImportGtx(request, report, error)) state.SkipWithError(error.c_str());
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

// Reads `readBytes` of `from` and writes `writeBytes` to a new file, 1 MiB
// at a time.
void ReadAndWrite(const std::string& from, std::uint64_t readBytes, const std::string& to,
                  std::uint64_t writeBytes) {
  std::vector<unsigned char> buffer(1 << 20);
  const hovra::os::Handle in = hovra::os::OpenExisting(from.c_str());
  for (std::uint64_t at = 0; at < readBytes;) {
    const std::int64_t got = hovra::os::ReadAt(in, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    at += static_cast<std::uint64_t>(got);
  }
  hovra::os::Close(in);
  const hovra::os::Handle out = hovra::os::CreateOrTruncate(to.c_str());
  for (std::uint64_t left = writeBytes; left > 0;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    hovra::os::Append(out, buffer.data(), piece);
    left -= piece;
  }
  hovra::os::Close(out);
}

void PlainImport(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) ReadAndWrite(kGtx, s.gtxBytes, s.dir.Path("plain"), s.floatBytes);
}
BENCHMARK(PlainImport)->Unit(benchmark::kMillisecond);

void PlainCompress(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) ReadAndWrite(s.floatGrid, s.floatBytes, s.dir.Path("plain"), s.zonedBytes);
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
