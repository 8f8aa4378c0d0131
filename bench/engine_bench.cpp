// In-process throughput of the batch engine on the EGM96 15-minute grid, on
// the same positions (lon -100...-80, lat 30...45) as its peers:
//
//  - EngineBatch: GeoidEngine::LookupBatch, on 1, 2 and 4 threads, on the
//    widest instruction set this processor has (the program says which);
//  - EngineBatchScalar: the same one position at a time (the scalar path);
//  - EngineBatchOn/<set>: the same on each vector instruction set that the
//    processor runs, one thread;
//  - EngineColumns: GeoidEngine::LookupColumns on separate arrays;
//  - EngineManyGrids, EngineManyGridsScalar: LookupBatch with 98 small
//    regional grids (none of them near the positions) ahead of the
//    covering one in the table, the coverage index's case;
//  - Bare3x3: the floor, a bare 3 x 3 quadratic from a float array in memory
//    (no zones, no coverage search, no missing nodes);
//  - EngineInterpolation/bilinear, /bicubic and their /scalar twins:
//    LookupBatch of engines made with the bilinear and bicubic
//    interpolations, one thread, beside the quadratic EngineBatch;
//  - GeographicLibGeoid: GeographicLib's Geoid, bilinear, with its cache over
//    the positions' area, from a PGM written from the same grid;
//    GeographicLibGeoidCubic: the same with its cubic interpolation (a
//    least-squares cubic over 12 nodes, not a cubic convolution);
//  - ProjTrans: PROJ's proj_trans with +proj=vgridshift on the GTX file.
//
// The grid is $HOVRA_BENCH_GTX, else /usr/share/proj/egm96_15.gtx (Debian's
// proj-data); when neither is there, a synthetic global grid at 15 minutes
// stands in, written as GTX for PROJ. Peers that are not installed
// (libgeographiclib-dev, libproj-dev) are left out, and the program says so.
// It installs nothing.
//
//   engine_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gtx_grid.h"
#include "hovra/engine/batch_targets.h"
#include "hovra_engine.h"
#include "ratio_main.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

#if defined(HOVRA_BENCH_GEOGRAPHICLIB)
#include <GeographicLib/Geoid.hpp>
#endif
#if defined(HOVRA_BENCH_PROJ)
#include <proj.h>
#endif

namespace {

using hovra::EngineAnswer;
using hovra::EnginePosition;
using hovra::bench::GtxGrid;

constexpr std::size_t kPositions = 1 << 16;
constexpr char kPgmName[] = "hovra-bench";

// 98 small grids of random heights away from the positions, in slots 0 ...
// 97 (their names sort first), so that the covering grid is the 99th.
void WriteSmallGrids(const hovra::test::TempDir& dir) {
  std::mt19937 random(98);
  for (int i = 0; i < 98; ++i) {
    hovra::test::ZonedGrid grid;
    grid.geometry = {24,
                     12,
                     static_cast<float>(i % 14) * 12.0f,  // 0 ... 156 E
                     0.25f,
                     static_cast<float>(i / 14) * 10.0f - 80.0f,
                     0.25f};  // 80 S ... 10 N
    grid.bases = {static_cast<float>(random() % 100)};
    for (int row = 0; row < grid.geometry.rows; ++row) {
      for (int col = 0; col <= grid.geometry.columns; ++col) {
        grid.Cell(col, row) = static_cast<std::int16_t>(random() % 20000);
      }
    }
    char name[16];
    std::snprintf(name, sizeof name, "G03U%04d.G1", i + 1);
    hovra::bench::WriteFile(dir.Path(name), hovra::test::ZonedGridBytes(grid));
  }
}

struct Setup {
  hovra::test::TempDir dir;
  hovra::test::TempDir manyDir;
  GtxGrid grid;
  std::string gtxPath;
  std::string source;  // what the grid is, for the report
  std::vector<EnginePosition> positions;
  std::vector<double> lons, lats;
  std::unique_ptr<hovra::GeoidEngine> engine;
  std::unique_ptr<hovra::GeoidEngine> manyGrids;
  std::unique_ptr<hovra::GeoidEngine> bilinear, bicubic;

  Setup() {
    const char* given = std::getenv("HOVRA_BENCH_GTX");
    gtxPath = given != nullptr ? given : "/usr/share/proj/egm96_15.gtx";
    std::string error;
    if (std::filesystem::exists(gtxPath) && hovra::bench::ReadGtx(gtxPath, grid, error)) {
      source = gtxPath;
    } else {
      grid = hovra::bench::SyntheticGlobalGrid();
      gtxPath = dir.Path("synthetic.gtx");
      hovra::bench::WriteFile(gtxPath, hovra::bench::GtxBytes(grid));
      source = "a synthetic global 15-minute grid (no GTX grid found)";
    }
    int zones = 0;
    std::int64_t clamped = 0;
    const std::vector<unsigned char> zoned = hovra::bench::ZonedGridFromGtx(grid, zones, clamped);
    hovra::bench::WriteFile(dir.Path("G03U0001.G1"), zoned);
    WriteSmallGrids(manyDir);
    hovra::bench::WriteFile(manyDir.Path("G03U0099.G1"), zoned);
    hovra::bench::WriteFile(dir.Path(std::string(kPgmName) + ".pgm"),
                            hovra::bench::PgmFromGtx(grid));
    std::printf("grid: %s; hovra copy with %dx%d zones (%lld cells clamped)\n", source.c_str(),
                zones, zones, static_cast<long long>(clamped));
    engine = std::make_unique<hovra::GeoidEngine>(dir.path());
    manyGrids = std::make_unique<hovra::GeoidEngine>(manyDir.path());
    bilinear = std::make_unique<hovra::GeoidEngine>(dir.path(), hovra::Interpolation::kBilinear);
    bicubic = std::make_unique<hovra::GeoidEngine>(dir.path(), hovra::Interpolation::kBicubic);
    std::printf("batch lookups on: %s; many-grids table: %d grids, the covering one in slot %d\n",
                hovra::BatchInstructionSet(), manyGrids->BuiltInIndex(),
                manyGrids->BuiltInIndex() - 1);
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> lon(-100.0, -80.0), lat(30.0, 45.0);
    for (std::size_t i = 0; i < kPositions; ++i) {
      positions.push_back({lon(random), lat(random)});
      lons.push_back(positions.back().lon);
      lats.push_back(positions.back().lat);
    }
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void Count(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPositions));
}

void EngineBatch(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<EngineAnswer> answers(s.positions.size());
  for (auto _ : state) {
    s.engine->LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  Count(state);
}
BENCHMARK(EngineBatch)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// The batch one position at a time, as without a vector instruction set.
void EngineBatchScalar(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<EngineAnswer> answers(s.positions.size());
  hovra::engine_testing::ForceBatchTarget(0);
  for (auto _ : state) {
    s.engine->LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  hovra::engine_testing::ForceBatchTarget(-1);
  Count(state);
}
BENCHMARK(EngineBatchScalar);

// The batch on one given instruction set, for each one that this processor
// runs (registered in main): how a machine with fewer of them fares.
void EngineBatchOn(benchmark::State& state, std::int64_t target) {
  Setup& s = TheSetup();
  std::vector<EngineAnswer> answers(s.positions.size());
  hovra::engine_testing::ForceBatchTarget(target);
  for (auto _ : state) {
    s.engine->LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  hovra::engine_testing::ForceBatchTarget(-1);
  Count(state);
}

// LookupBatch of the engine made with `interpolation`, on the widest
// instruction set or (`scalar`) one position at a time.
void EngineInterpolation(benchmark::State& state, hovra::Interpolation interpolation, bool scalar) {
  Setup& s = TheSetup();
  const hovra::GeoidEngine& engine =
      interpolation == hovra::Interpolation::kBilinear ? *s.bilinear : *s.bicubic;
  std::vector<EngineAnswer> answers(s.positions.size());
  if (scalar) hovra::engine_testing::ForceBatchTarget(0);
  for (auto _ : state) {
    engine.LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  hovra::engine_testing::ForceBatchTarget(-1);
  Count(state);
}
BENCHMARK_CAPTURE(EngineInterpolation, bilinear, hovra::Interpolation::kBilinear, false);
BENCHMARK_CAPTURE(EngineInterpolation, bicubic, hovra::Interpolation::kBicubic, false);
BENCHMARK_CAPTURE(EngineInterpolation, bilinear_scalar, hovra::Interpolation::kBilinear, true);
BENCHMARK_CAPTURE(EngineInterpolation, bicubic_scalar, hovra::Interpolation::kBicubic, true);

void EngineColumns(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<double> heights(s.positions.size());
  std::vector<std::int32_t> slots(s.positions.size());
  std::vector<unsigned char> kinds(s.positions.size());
  for (auto _ : state) {
    s.engine->LookupColumns(s.lons, s.lats, heights, slots, kinds);
    benchmark::DoNotOptimize(heights.data());
  }
  Count(state);
}
BENCHMARK(EngineColumns);

void EngineManyGrids(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<EngineAnswer> answers(s.positions.size());
  for (auto _ : state) {
    s.manyGrids->LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  Count(state);
}
BENCHMARK(EngineManyGrids)->Threads(1)->Threads(4)->UseRealTime();

void EngineManyGridsScalar(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<EngineAnswer> answers(s.positions.size());
  hovra::engine_testing::ForceBatchTarget(0);
  for (auto _ : state) {
    s.manyGrids->LookupBatch(s.positions, answers);
    benchmark::DoNotOptimize(answers.data());
  }
  hovra::engine_testing::ForceBatchTarget(-1);
  Count(state);
}
BENCHMARK(EngineManyGridsScalar);

// The quadratic through three values at 0, 1, 2, evaluated at t.
inline double Quadratic(double t, float y0, float y1, float y2) {
  const double d1 = y1 - y0;
  const double d2 = (y2 - y1) - d1;
  return y0 + t * (d1 + d2 * (t - 1.0) * 0.5);
}

void Bare3x3(benchmark::State& state) {
  Setup& s = TheSetup();
  const GtxGrid& g = s.grid;
  std::vector<double> heights(s.positions.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
      const double x = (s.positions[i].lon - g.lonOrigin) / g.lonSpacing;
      const double y = (s.positions[i].lat - g.latOrigin) / g.latSpacing;
      const int col = std::clamp(static_cast<int>(std::lround(x)), 1, g.columns - 2) - 1;
      const int row = std::clamp(static_cast<int>(std::lround(y)), 1, g.rows - 2) - 1;
      const double tx = x - col, ty = y - row;
      float rows[3];
      for (int r = 0; r < 3; ++r) {
        rows[r] = static_cast<float>(
            Quadratic(tx, g.At(col, row + r), g.At(col + 1, row + r), g.At(col + 2, row + r)));
      }
      heights[i] = Quadratic(ty, rows[0], rows[1], rows[2]);
    }
    benchmark::DoNotOptimize(heights.data());
  }
  Count(state);
}
BENCHMARK(Bare3x3);

#if defined(HOVRA_BENCH_GEOGRAPHICLIB)
void GeographicLibGeoidOf(benchmark::State& state, bool cubic) {
  Setup& s = TheSetup();
  GeographicLib::Geoid geoid(kPgmName, s.dir.path(), cubic);
  geoid.CacheArea(30.0, -100.0, 45.0, -80.0);
  std::vector<double> heights(s.positions.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
      heights[i] = geoid(s.positions[i].lat, s.positions[i].lon);
    }
    benchmark::DoNotOptimize(heights.data());
  }
  Count(state);
}
void GeographicLibGeoid(benchmark::State& state) { GeographicLibGeoidOf(state, false); }
BENCHMARK(GeographicLibGeoid);
void GeographicLibGeoidCubic(benchmark::State& state) { GeographicLibGeoidOf(state, true); }
BENCHMARK(GeographicLibGeoidCubic);
#endif

#if defined(HOVRA_BENCH_PROJ)
void ProjTrans(benchmark::State& state) {
  Setup& s = TheSetup();
  PJ_CONTEXT* context = proj_context_create();
  const std::string definition = "+proj=vgridshift +grids=" + s.gtxPath + " +multiplier=1";
  PJ* transform = proj_create(context, definition.c_str());
  if (transform == nullptr) {
    state.SkipWithError("proj_create failed");
    proj_context_destroy(context);
    return;
  }
  std::vector<double> heights(s.positions.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
      const PJ_COORD in =
          proj_coord(proj_torad(s.positions[i].lon), proj_torad(s.positions[i].lat), 0.0, 0.0);
      heights[i] = proj_trans(transform, PJ_FWD, in).lpz.z;
    }
    benchmark::DoNotOptimize(heights.data());
  }
  Count(state);
  proj_destroy(transform);
  proj_context_destroy(context);
}
BENCHMARK(ProjTrans);
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(HOVRA_BENCH_GEOGRAPHICLIB)
  std::printf("GeographicLib is not installed (libgeographiclib-dev): left out\n");
#endif
#if !defined(HOVRA_BENCH_PROJ)
  std::printf("PROJ is not installed (libproj-dev): left out\n");
#endif
  using hovra::bench::Label;
  using hovra::bench::Ratio;
  const std::string engine = "EngineBatch/real_time/threads:1";
  const std::string many = "EngineManyGrids/real_time/threads:1";
  const std::string vector = std::string("engine (") + hovra::BatchInstructionSet() + ")";
  std::vector<Ratio> perTarget;
  for (const hovra::engine_testing::BatchTarget& target : hovra::engine_testing::BatchTargets()) {
    if (target.id == 0 || target.name == "HWY_SCALAR") continue;
    const std::string name = "EngineBatchOn/" + target.name;
    benchmark::RegisterBenchmark(name.c_str(), EngineBatchOn, target.id);
    perTarget.push_back(Ratio{
        name, "GeographicLibGeoid",
        Label("engine (" + target.name + ") / GeographicLib Geoid, positions per second"), true});
  }
  std::vector<Ratio> ratios{
      Ratio{engine, "GeographicLibGeoid",
            Label(vector + " / GeographicLib Geoid, positions per second (goal: at least 2)"),
            true},
      Ratio{"EngineBatchScalar", "GeographicLibGeoid",
            Label("engine (scalar) / GeographicLib Geoid, positions per second"), true},
      Ratio{engine, "EngineBatchScalar", Label(vector + " / engine (scalar), positions per second"),
            true},
      Ratio{engine, "ProjTrans", Label(vector + " / PROJ proj_trans, positions per second"), true},
      Ratio{"EngineBatchScalar", "ProjTrans",
            Label("engine (scalar) / PROJ proj_trans, positions per second"), true},
      Ratio{engine, "Bare3x3", Label(vector + " / bare 3x3 from memory, positions per second"),
            true},
      Ratio{"EngineColumns", engine, Label("LookupColumns / LookupBatch, positions per second"),
            true},
      Ratio{many, engine,
            Label("99 grids / 1 grid, " + vector + ", positions per second (goal: at least 0.9)"),
            true},
      Ratio{"EngineManyGridsScalar", "EngineBatchScalar",
            Label("99 grids / 1 grid, engine (scalar), positions per second"), true},
      Ratio{"EngineBatch/real_time/threads:2", engine, Label("engine on 2 threads / 1 thread"),
            true},
      Ratio{"EngineBatch/real_time/threads:4", engine, Label("engine on 4 threads / 1 thread"),
            true},
      Ratio{"EngineManyGrids/real_time/threads:4", many,
            Label("99 grids: engine on 4 threads / 1 thread"), true},
      Ratio{"EngineInterpolation/bilinear", engine,
            Label("bilinear / quadratic, " + vector + ", positions per second (goal: at least 1)"),
            true},
      Ratio{"EngineInterpolation/bicubic", engine,
            Label("bicubic / quadratic, " + vector + ", positions per second (goal: at least 0.5)"),
            true},
      Ratio{"EngineInterpolation/bilinear_scalar", "EngineBatchScalar",
            Label("bilinear / quadratic, engine (scalar), positions per second"), true},
      Ratio{"EngineInterpolation/bicubic_scalar", "EngineBatchScalar",
            Label("bicubic / quadratic, engine (scalar), positions per second"), true},
      Ratio{"EngineInterpolation/bilinear", "GeographicLibGeoid",
            Label("bilinear " + vector + " / GeographicLib Geoid bilinear, positions per second"),
            true},
      Ratio{"EngineInterpolation/bicubic", "GeographicLibGeoidCubic",
            Label("bicubic " + vector + " / GeographicLib Geoid cubic, positions per second"),
            true},
      Ratio{"EngineInterpolation/bilinear", "ProjTrans",
            Label("bilinear " + vector + " / PROJ proj_trans, positions per second"), true}};
  ratios.insert(ratios.begin() + 1, perTarget.begin(), perTarget.end());
  return hovra::bench::RunWithRatios(argc, argv, ratios);
}
