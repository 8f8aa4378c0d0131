// Compression speed on a grid the size of a global 15-minute grid (1441 x 721
// nodes): the whole calling sequence, against a plain read of the source and
// a write of as many bytes as the output has, in large pieces.
//
//   compress_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "plain_io.h"
#include "ratio_main.h"
#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::FixtureGeometry;

struct Setup {
  hovra::test::TempDir dir;
  std::string source = dir.Path("source.grd");
  std::string output = dir.Path("out.g1");
  std::int32_t zonesPerAxis = 0;
  std::size_t outputBytes = 0;

  Setup() {
    // A smooth global surface, -60 ... +60 m.
    const FixtureGeometry geometry{1441, 721, -180.0f, 0.25f, -90.0f, 0.25f};
    hovra::test::WriteBytes(
        source,
        hovra::test::FloatGridBytes(hovra::test::MakeFloatGrid(geometry, [](int col, int row) {
          const double lon = (-180.0 + 0.25 * col) * M_PI / 180.0;
          const double lat = (-90.0 + 0.25 * row) * M_PI / 180.0;
          return static_cast<float>(40.0 * std::sin(2 * lon) * std::cos(lat) +
                                    20.0 * std::sin(lat));
        })));
    // The smallest zone count per axis whose blocks all pass, as a host finds it.
    for (std::int32_t n = 1; zonesPerAxis == 0 && n <= 400; ++n) {
      hovra::test::CoreCompressor api;
      const std::int32_t h = api.EnableTrnFile(source.c_str());
      api.SetIntvl(n);
      bool all = true;
      for (std::int32_t z = 0; z < n * n && all; ++z) all = api.CheckZone(n, z) == 1;
      api.DisableTrnFile(h);
      if (all) zonesPerAxis = n;
    }
    outputBytes = 4 * 1441 + 8 + 8 + 4 * static_cast<std::size_t>(zonesPerAxis) * zonesPerAxis +
                  2 * 1442 * 721;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void CompressionSequence(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    hovra::test::CoreCompressor api;
    const auto results = hovra::test::RunConversion(api, s.source, s.output, s.zonesPerAxis);
    if (results.cellsFailed != 0) state.SkipWithError("conversion failed");
  }
  state.counters["n"] = s.zonesPerAxis;
}
BENCHMARK(CompressionSequence)->Unit(benchmark::kMillisecond);

void PlainReadAndWrite(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) hovra::bench::ReadAndWrite(s.source, s.output, s.outputBytes);
}
BENCHMARK(PlainReadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return hovra::bench::RunWithRatio(argc, argv, "CompressionSequence", "PlainReadAndWrite", [] {
    return "compression sequence with " + std::to_string(TheSetup().zonesPerAxis) +
           " zones per axis / plain read and write";
  });
}
