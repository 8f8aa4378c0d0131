// Lookup speed: the built-in model, a grid lookup, and the floor for a grid
// lookup, the bare system calls on the same file (open, three positioned
// reads, close). Prints the ratio of the grid lookup to that floor, and the
// cost of the exports' floating-point guard (exceptions masked for the call,
// the host's state put back): each grid lookup behind the guard against the
// same lookup without it, once under a host that masks everything and once
// under one that unmasks invalid, divide-by-zero and overflow. Built-in
// answers need no guard: the path the export takes for them against the bare
// lookup, and the exported function of the built library under both hosts;
// the whole guard's cost on them beside, for reference.
//
//   lookup_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "hovra/format/grid_format.h"
#include "hovra/lookup/grid_interpolation.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/float_environment.h"
#include "ratio_main.h"
#include "support/grid_writer.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::FixtureGeometry;

// A global 15-minute grid (1441 x 721 nodes) in 8 x 8 zones.
struct Setup {
  hovra::test::TempDir dir;
  hovra::GridTable table;
  hovra::BuiltInModel model;
  std::vector<std::pair<double, double>> positions;

  Setup() {
    hovra::test::ZonedGrid grid;
    grid.geometry = FixtureGeometry{1441, 721, -180.0f, 0.25f, -90.0f, 0.25f};
    grid.bases.assign(64, 12.5f);
    std::mt19937 random(1);
    for (int row = 0; row < 721; ++row) {
      for (int col = 0; col <= 1441; ++col)
        grid.Cell(col, row) = static_cast<std::int16_t>(random() % 20000);
    }
    dir.Write("G03U0001.G1", hovra::test::ZonedGridBytes(grid));
    hovra::InitNew(table, model, dir.path().c_str());
    std::uniform_real_distribution<double> lon(-100.0, -80.0), lat(30.0, 45.0);
    for (int i = 0; i < 4096; ++i) positions.emplace_back(lon(random), lat(random));
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// How a benchmark calls the lookup: bare, behind the whole guard, or as the
// export does for the lookups it answers without the guard.
enum class Path { kBare, kGuarded, kUnguarded };

// `lookup(lon, lat, &height, &kind)` at the prepared positions, one per
// iteration.
template <typename Lookup>
void AtPositions(benchmark::State& state, Lookup&& lookup) {
  const auto& positions = TheSetup().positions;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [lon, lat] = positions[i++ & 4095];
    double height;
    unsigned char kind;
    benchmark::DoNotOptimize(lookup(lon, lat, &height, &kind));
    benchmark::DoNotOptimize(height);
  }
}

// Lookups at the prepared positions by `path`.
void RunLookups(benchmark::State& state, hovra::GridTable& table, const hovra::BuiltInModel& model,
                const std::string& dir, Path path = Path::kBare) {
  AtPositions(state, [&](double lon, double lat, double* height, unsigned char* kind) {
    if (path == Path::kGuarded) {
      const hovra::os::MaskedFloatExceptions masked;
      return hovra::GetDirGeoHt(table, model, dir.c_str(), lon, lat, height, kind);
    }
    if (path == Path::kUnguarded) {
      return hovra::GetDirGeoHtUnguarded(table, model, lon, lat, height, kind);
    }
    return hovra::GetDirGeoHt(table, model, dir.c_str(), lon, lat, height, kind);
  });
}

// A host that unmasks invalid, divide-by-zero and overflow for the run.
struct TrappingHost {
  TrappingHost() { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  ~TrappingHost() { fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
};

void BuiltInLookups(benchmark::State& state, Path path) {
  hovra::GridTable table;
  hovra::BuiltInModel model;
  hovra::test::TempDir empty;
  hovra::InitNew(table, model, empty.path().c_str());
  RunLookups(state, table, model, empty.path(), path);
}

void BuiltInLookup(benchmark::State& state) { BuiltInLookups(state, Path::kBare); }
BENCHMARK(BuiltInLookup);

void GuardedBuiltInLookup(benchmark::State& state) { BuiltInLookups(state, Path::kGuarded); }
BENCHMARK(GuardedBuiltInLookup);

void TrappingHostBuiltInLookup(benchmark::State& state) {
  const TrappingHost host;
  BuiltInLookups(state, Path::kGuarded);
}
BENCHMARK(TrappingHostBuiltInLookup);

void UnguardedBuiltInLookup(benchmark::State& state) { BuiltInLookups(state, Path::kUnguarded); }
BENCHMARK(UnguardedBuiltInLookup);

// The exported GetDirGeoHt of the built library, loaded from a directory
// without grids, as a host calls it: the lookups it can answer without the
// guard go without it.
void ExportedBuiltInLookups(benchmark::State& state) {
  hovra::test::TempDir empty;
  const hovra::test::SharedLibrary library(empty.path());
  library.hovra_init_new();
  AtPositions(state, library.GetDirGeoHt);
}

void ExportedBuiltInLookup(benchmark::State& state) { ExportedBuiltInLookups(state); }
BENCHMARK(ExportedBuiltInLookup);

void TrappingHostExportedBuiltInLookup(benchmark::State& state) {
  const TrappingHost host;
  ExportedBuiltInLookups(state);
}
BENCHMARK(TrappingHostExportedBuiltInLookup);

void GridLookup(benchmark::State& state) {
  Setup& s = TheSetup();
  RunLookups(state, s.table, s.model, s.dir.path());
}
BENCHMARK(GridLookup);

void GuardedGridLookup(benchmark::State& state) {
  Setup& s = TheSetup();
  RunLookups(state, s.table, s.model, s.dir.path(), Path::kGuarded);
}
BENCHMARK(GuardedGridLookup);

void TrappingHostGridLookup(benchmark::State& state) {
  Setup& s = TheSetup();
  const TrappingHost host;
  RunLookups(state, s.table, s.model, s.dir.path(), Path::kGuarded);
}
BENCHMARK(TrappingHostGridLookup);

// The same file opened as a lookup opens it, the three window rows read, closed.
void SystemCallFloor(benchmark::State& state) {
  Setup& s = TheSetup();
  const hovra::CatalogueRecord& record = s.table.slots[0];
  std::vector<off_t> rowOffsets;
  for (const auto& [lon, lat] : s.positions) {
    const auto cols = hovra::GetNodeWindow(hovra::Axis::kLongitude, record, lon, lat);
    const auto rows = hovra::GetNodeWindow(hovra::Axis::kLatitude, record, lon, lat);
    rowOffsets.push_back(static_cast<off_t>(hovra::ZonedCellOffset(
        record.header.columnCount, record.zoneCount, cols.first - 1, rows.first - 1)));
  }
  const std::string path = s.dir.Path("G03U0001.G1");
  const off_t rowBytes = 2 * (record.header.columnCount + 1);
  std::size_t i = 0;
  for (auto _ : state) {
    const off_t at = rowOffsets[i++ & 4095];
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    unsigned char cells[6];
    for (int r = 0; r < 3; ++r)
      benchmark::DoNotOptimize(pread(fd, cells, sizeof cells, at + r * rowBytes));
    close(fd);
  }
}
BENCHMARK(SystemCallFloor);

}  // namespace

int main(int argc, char** argv) {
  using hovra::bench::Label;
  using hovra::bench::Ratio;
  return hovra::bench::RunWithRatios(
      argc, argv,
      {Ratio{"GridLookup", "SystemCallFloor",
             Label("grid lookup / system-call floor (goal: at most 1.3)")},
       Ratio{"GuardedGridLookup", "GridLookup",
             Label("grid lookup behind the floating-point guard / without (goal: at most 1.03)")},
       Ratio{"TrappingHostGridLookup", "GridLookup",
             Label("the same under a host that unmasks exceptions / without (goal: at most 1.03)")},
       Ratio{"UnguardedBuiltInLookup", "BuiltInLookup",
             Label("built-in lookup as the export runs it, needing no guard / bare (goal: at most "
                   "1.03)")},
       Ratio{"TrappingHostExportedBuiltInLookup", "ExportedBuiltInLookup",
             Label("the export's built-in lookup under a host that unmasks exceptions / under one "
                   "that masks them (goal: at most 1.03)")},
       Ratio{"GuardedBuiltInLookup", "BuiltInLookup",
             Label("built-in lookup behind the whole guard / bare (the export skips the guard)")},
       Ratio{"TrappingHostBuiltInLookup", "BuiltInLookup",
             Label("the same under a host that unmasks exceptions / bare")}});
}
