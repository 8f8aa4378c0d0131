// The choice of the zone count, on grids where it is hard: a 2000 x 2000
// grid, flat but for a 7 m step between its last two columns (only n = C and
// n = C + 1 separate them, and only C + 1 reads back), and the global EGM96
// 15-minute grid (/usr/share/proj/egm96_15.gtx, imported as 1441 x 721
// nodes; 1183 is the smallest count that holds it).
//
//   zone_search_bench [Google Benchmark flags]
//
// Screen: the screen's verdicts from n = 1 up to the count the command takes,
// the candidates' read-back aside: the step grid's second accepted count
// (n = 2000 is accepted, its file fails the read-back, then 2001), EGM96's
// first. Confirm: the library's exported CheckZone on every zone of those
// accepted counts, what confirming the screen's verdicts through the exports
// would cost (the command has the library's writer check them as it writes).
// OnePass: one pass over the held heights keeping their extremes, the unit
// the screen's cost is measured in. The ratios after the table say how many
// such passes the screen costs. ScreenEveryCount: the screen on every n up
// to the largest worth trying (max(C, R) + 1), more than a search asks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/compress/float_source.h"
#include "cli/compress/zone_screen.h"
#include "cli/import/grid_import.h"
#include "hovra32.h"
#include "ratio_main.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace {

namespace cli = hovra::cli;

constexpr const char* kGtx = "/usr/share/proj/egm96_15.gtx";

// A float grid on disk and held in memory, with what the screen said of it.
struct Grid {
  std::string path;
  cli::HeldGrid held;
  std::vector<std::int32_t> accepted;  // the counts the screen accepts, up to the chosen one
  std::int64_t scans = 0;              // n it scanned block by block
  bool ready = false;
};

struct Setup {
  hovra::test::TempDir dir;
  std::map<std::string, Grid> grids;

  Setup() {
    Grid& step = grids["step2000"];
    step.path = dir.Path("step.grd");
    hovra::test::WriteBytes(step.path,
                            hovra::test::FloatGridBytes(hovra::test::MakeFloatGrid(
                                hovra::test::FixtureGeometry{2000, 2000, 0.0f, 0.01f, 0.0f, 0.01f},
                                [](int col, int) { return col < 1999 ? 1.0f : 8.0f; })));
    Hold(step);
    if (std::filesystem::exists(kGtx)) {
      Grid& egm96 = grids["egm96"];
      egm96.path = dir.Path("egm96.grd");
      cli::ImportRequest request{kGtx, egm96.path, {}, {}, true};
      cli::ImportReport report;
      std::string error;
      if (cli::ImportGrid(request, report, error)) Hold(egm96);
    }
  }

  static void Hold(Grid& grid) {
    std::uint64_t size = 0;
    std::string error;
    grid.ready = cli::CheckFloatSource(grid.path, grid.held.header, size, error) &&
                 cli::ReadFloatCells(grid.path, grid.held.header, grid.held.cells);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// The screen from n = 1 until it has accepted `candidates` counts, or up to
// the largest worth trying when `candidates` is 0.
void Screen(benchmark::State& state, const std::string& name, std::size_t candidates) {
  Grid& grid = TheSetup().grids[name];
  if (!grid.ready) {
    state.SkipWithError("no such grid");
    return;
  }
  const std::int32_t most = cli::MostZonesPerAxis(grid.held.header);
  std::int32_t last = 0;
  for (auto _ : state) {
    cli::ZoneScreen screen = cli::MakeZoneScreen(grid.held);
    std::vector<std::int32_t> accepted;
    for (std::int32_t n = 1; n <= most; ++n) {
      last = n;
      if (cli::ScreenPasses(screen, n)) accepted.push_back(n);
      if (candidates > 0 && accepted.size() == candidates) break;
    }
    if (candidates > 0) grid.accepted = accepted;
    grid.scans = screen.scans;
  }
  state.counters["last_n"] = last;
  state.counters["scans"] = static_cast<double>(grid.scans);
}

// Whether every zone passes the exported CheckZone under n blocks per axis.
bool AllZonesPass(std::int32_t n) {
  SetIntvl(n);
  const std::int64_t zones = static_cast<std::int64_t>(n) * n;
  for (std::int64_t z = 0; z < zones; ++z) {
    if (CheckZone(n, static_cast<std::int32_t>(z)) != 1) return false;
  }
  return true;
}

void Confirm(benchmark::State& state, const std::string& name, std::size_t candidates) {
  Grid& grid = TheSetup().grids[name];
  if (!grid.ready || grid.accepted.empty()) {
    state.SkipWithError("run Screen first");
    return;
  }
  const std::int32_t source = EnableTrnFile(grid.path.c_str());
  std::int32_t confirmed = 0;
  for (auto _ : state) {
    confirmed = 0;
    for (std::size_t i = 0; i < candidates && i < grid.accepted.size(); ++i) {
      confirmed += AllZonesPass(grid.accepted[i]) ? 1 : 0;
    }
  }
  DisableTrnFile(source);
  state.counters["confirmed"] = confirmed;
}

void OnePass(benchmark::State& state, const std::string& name) {
  const Grid& grid = TheSetup().grids[name];
  if (!grid.ready) {
    state.SkipWithError("no such grid");
    return;
  }
  for (auto _ : state) {
    float low = INFINITY;
    float high = -INFINITY;
    for (const float v : grid.held.cells) {
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
}

BENCHMARK_CAPTURE(Screen, step2000, std::string("step2000"), 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Screen, egm96, std::string("egm96"), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Screen, step2000EveryCount, std::string("step2000"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Screen, egm96EveryCount, std::string("egm96"), 0)->Unit(benchmark::kMillisecond);
// The step grid's search asks the library about n = 2000 (whose file fails
// the read-back) and n = 2001; EGM96's about n = 1183 alone.
BENCHMARK_CAPTURE(Confirm, step2000, std::string("step2000"), 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(Confirm, egm96, std::string("egm96"), 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(OnePass, step2000, std::string("step2000"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnePass, egm96, std::string("egm96"))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  TheSetup();
  return hovra::bench::RunWithRatios(
      argc, argv,
      {{"Screen/step2000", "OnePass/step2000",
        hovra::bench::Label("step2000: screen up to the chosen n / one pass over the grid")},
       {"Screen/egm96", "OnePass/egm96",
        hovra::bench::Label("egm96: screen up to the chosen n / one pass over the grid")},
       {"Confirm/step2000/iterations:1", "Screen/step2000",
        hovra::bench::Label("step2000: CheckZone on the accepted counts / the screen")},
       {"Confirm/egm96/iterations:1", "Screen/egm96",
        hovra::bench::Label("egm96: CheckZone on the accepted count / the screen")}});
}
