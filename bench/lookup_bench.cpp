// Lookup speed: the built-in model, a grid lookup, and the floor for a grid
// lookup, the bare system calls on the same file (open, three positioned
// reads, close). Prints the ratio of the grid lookup to that floor.
//
//   lookup_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "hovra/format/grid_format.h"
#include "hovra/lookup/grid_interpolation.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "ratio_main.h"
#include "support/grid_writer.h"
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

// Lookups at the prepared positions, one per iteration.
void RunLookups(benchmark::State& state, hovra::GridTable& table, const hovra::BuiltInModel& model,
                const std::string& dir) {
  const auto& positions = TheSetup().positions;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [lon, lat] = positions[i++ & 4095];
    double height;
    unsigned char kind;
    benchmark::DoNotOptimize(
        hovra::GetDirGeoHt(table, model, dir.c_str(), lon, lat, &height, &kind));
    benchmark::DoNotOptimize(height);
  }
}

void BuiltInLookup(benchmark::State& state) {
  hovra::GridTable table;
  hovra::BuiltInModel model;
  hovra::test::TempDir empty;
  hovra::InitNew(table, model, empty.path().c_str());
  RunLookups(state, table, model, empty.path());
}
BENCHMARK(BuiltInLookup);

void GridLookup(benchmark::State& state) {
  Setup& s = TheSetup();
  RunLookups(state, s.table, s.model, s.dir.path());
}
BENCHMARK(GridLookup);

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
  return hovra::bench::RunWithRatio(argc, argv, "GridLookup", "SystemCallFloor", [] {
    return std::string("grid lookup / system-call floor (goal: at most 1.3)");
  });
}
