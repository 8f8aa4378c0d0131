// The conversion commands at the sizes of modern global models: a global
// grid at 2.5 arc minutes (8641 x 4321 nodes) and at 1 arc minute (21601 x
// 10801 nodes), made here as GTX files from a synthetic surface with a real
// geoid's amplitude (about -105 ... +85 m) and gradients (up to some 0.3 m
// per 2.5 arc minutes, near what EGM2008 has at ocean trenches), then taken
// through `hovra install`'s two steps as functions: import (GTX to float
// grid) and compress (zone search on the held heights, one write, one
// read-back).
//
// Printed per grid: the time of each phase; the plain I/O of the same bytes
// (reading the GTX and writing the float grid's length, reading the float
// grid and writing the zoned file's length, 1 MiB at a time) and the ratio
// of import + compress to it (goal: at most 10 at 2.5'), and of `hovra
// compress` alone (its heights read from the float grid) to the second half
// of that I/O, its own bytes; the whole on one
// thread (goal: under 120 s at 1'); the peak resident memory over the float
// grid's size (goal: at most 2.5); and the batch engine's rate over the
// grid against its rate over a 15-minute grid of the same surface, on the
// same random positions over the globe (goal: at least 0.5), and on
// positions within one degree, where the window's nodes stay in cache: the
// two grids measured in 7 turns, the median rates and ratio with the
// ratio's range.
//
//   scale_bench [--keep DIR] [MINUTES ...]     (default: 2.5 1)
//
// --keep DIR leaves each zoned grid in DIR as G03U0001.G1 and its float grid
// as grid.grd (the last one given wins), for `hovra height`, `hovra dem`,
// `hovra compress` and Python to be tried on.
//
// Each grid runs in a process of its own, so that its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/compress/grid_compression.h"
#include "cli/import/grid_import.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"
#include "hovra_engine.h"
#include "plain_io.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double kPi = 3.14159265358979323846;

// The surface as sums of products of a function of longitude and one of
// latitude, so that a node costs a few multiplications: long waves of tens
// of metres, and short ones whose slopes reach a real geoid's steepest.
struct Term {
  double amplitude, lonWaves, lonPhase, latWaves, latPhase;
};
constexpr Term kTerms[] = {
    {35.0, 2.0, 0.3, 1.0, 0.0},     {30.0, 1.0, 1.1, 3.0, 0.4},  {12.0, 5.0, 0.7, 4.0, 1.3},
    {6.0, 17.0, 2.1, 13.0, 0.2},    {2.0, 61.0, 0.5, 47.0, 1.7}, {0.8, 190.0, 1.9, 150.0, 0.9},
    {0.35, 521.0, 0.1, 433.0, 2.3},
};

// Writes the global grid at `minutes` as a GTX file, row by row from the
// south; returns its columns and rows.
void WriteSurfaceGtx(const std::string& path, double minutes, std::int32_t& columns,
                     std::int32_t& rows) {
  const double step = minutes / 60.0;
  columns = static_cast<std::int32_t>(std::lround(360.0 / step)) + 1;
  rows = static_cast<std::int32_t>(std::lround(180.0 / step)) + 1;
  const std::size_t terms = std::size(kTerms);
  std::vector<double> lonPart(terms * static_cast<std::size_t>(columns));
  for (std::size_t t = 0; t < terms; ++t) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const double lon = (-180.0 + c * step) * kPi / 180.0;
      lonPart[t * columns + c] = std::sin(kTerms[t].lonWaves * lon + kTerms[t].lonPhase);
    }
  }
  const hovra::os::Handle out = hovra::os::CreateOrTruncate(path.c_str());
  unsigned char header[40];
  const auto putBe = [](unsigned char* p, std::uint64_t bits, int size) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * (size - 1 - i)));
  };
  const double fields[4] = {-90.0, -180.0, step, step};
  for (int i = 0; i < 4; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &fields[i], 8);
    putBe(header + 8 * i, bits, 8);
  }
  putBe(header + 32, static_cast<std::uint32_t>(rows), 4);
  putBe(header + 36, static_cast<std::uint32_t>(columns), 4);
  hovra::os::Append(out, header, sizeof header);
  std::vector<double> latPart(terms);
  std::vector<unsigned char> line(4 * static_cast<std::size_t>(columns));
  for (std::int32_t r = 0; r < rows; ++r) {
    const double lat = (-90.0 + r * step) * kPi / 180.0;
    for (std::size_t t = 0; t < terms; ++t) {
      latPart[t] = kTerms[t].amplitude * std::cos(kTerms[t].latWaves * lat + kTerms[t].latPhase);
    }
    for (std::int32_t c = 0; c < columns; ++c) {
      double h = -8.0;
      for (std::size_t t = 0; t < terms; ++t) h += latPart[t] * lonPart[t * columns + c];
      const float v = static_cast<float>(h);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      putBe(line.data() + 4 * static_cast<std::size_t>(c), bits, 4);
    }
    hovra::os::Append(out, line.data(), line.size());
  }
  hovra::os::Close(out);
}

std::uint64_t FileBytes(const std::string& path) {
  const hovra::os::Handle h = hovra::os::OpenForReading(path.c_str());
  const std::int64_t size = hovra::os::FileSize(h);
  hovra::os::Close(h);
  return static_cast<std::uint64_t>(size);
}

double PeakMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Imports and compresses the grid at `gtx` into `dir`/G03U0001.G1 (or
// `name`); false with a message.
bool Install(const std::string& gtx, const std::string& floatPath, const std::string& zonedPath,
             double& importSeconds, hovra::cli::CompressReport& report) {
  hovra::cli::ImportRequest import;
  import.source = gtx;
  import.output = floatPath;
  import.force = true;
  std::vector<float> heights;
  import.heldCells = &heights;
  hovra::cli::ImportReport imported;
  std::string error;
  auto start = Clock::now();
  if (!hovra::cli::ImportGrid(import, imported, error)) {
    std::fprintf(stderr, "import: %s\n", error.c_str());
    return false;
  }
  importSeconds = Since(start);
  hovra::cli::CompressRequest compress;
  compress.source = floatPath;
  compress.output = zonedPath;
  compress.force = true;
  compress.heldCells = &heights;
  if (!hovra::cli::CompressGrid(compress, report, error)) {
    std::fprintf(stderr, "compress: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Positions per second of LookupBatch by `engine`, over at least `seconds`.
double EngineRate(const hovra::GeoidEngine& engine,
                  const std::vector<hovra::EnginePosition>& positions, double seconds) {
  std::vector<hovra::EngineAnswer> answers(positions.size());
  engine.LookupBatch(positions, answers);  // warm
  const auto start = Clock::now();
  int rounds = 0;
  do {
    engine.LookupBatch(positions, answers);
    ++rounds;
  } while (Since(start) < seconds);
  return static_cast<double>(positions.size()) * rounds / Since(start);
}

// The rates of `fine` and `reference` on the same positions, measured in
// turn, and their ratio: medians of 7 turns, so that a change of the
// machine's load between the two grids moves the ratio less; the ratio's
// range as well.
struct RateRatio {
  double fine = 0.0;  // median positions per second over each grid
  double reference = 0.0;
  double ratio = 0.0;                  // median of the turns' ratios
  double lowest = 0.0, highest = 0.0;  // their range
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

RateRatio RatesInTurn(const hovra::GeoidEngine& fine, const hovra::GeoidEngine& reference,
                      const std::vector<hovra::EnginePosition>& positions) {
  std::vector<double> fineRates, referenceRates, ratios;
  for (int turn = 0; turn < 7; ++turn) {
    fineRates.push_back(EngineRate(fine, positions, 0.3));
    referenceRates.push_back(EngineRate(reference, positions, 0.3));
    ratios.push_back(fineRates.back() / referenceRates.back());
  }
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  return {Median(fineRates), Median(referenceRates), Median(ratios), *lowest, *highest};
}

std::vector<hovra::EnginePosition> Positions(double west, double south, double span) {
  std::mt19937_64 random(20261230);
  std::uniform_real_distribution<double> lon(west, west + span);
  std::uniform_real_distribution<double> lat(south, south + span / 2.0);
  std::vector<hovra::EnginePosition> positions(1 << 20);
  for (auto& p : positions) p = {lon(random), lat(random)};
  return positions;
}

int RunScale(double minutes, const std::string& keep) {
  hovra::test::TempDir dir;
  hovra::test::TempDir engineDir;
  hovra::test::TempDir coarseDir;
  std::int32_t columns = 0, rows = 0;
  auto start = Clock::now();
  WriteSurfaceGtx(dir.Path("grid.gtx"), minutes, columns, rows);
  const double making = Since(start);
  const std::uint64_t gtxBytes = FileBytes(dir.Path("grid.gtx"));
  std::printf("\n== global %g' grid: %d x %d nodes, GTX %.0f MB (made in %.1f s)\n", minutes,
              columns, rows, gtxBytes / 1e6, making);

  double importSeconds = 0.0;
  hovra::cli::CompressReport report;
  start = Clock::now();
  if (!Install(dir.Path("grid.gtx"), dir.Path("grid.grd"), engineDir.Path("G03U0001.G1"),
               importSeconds, report)) {
    return 1;
  }
  const double installSeconds = Since(start);
  const double peak = PeakMiB();
  const std::uint64_t floatBytes = FileBytes(dir.Path("grid.grd"));
  const std::uint64_t zonedBytes = report.outputBytes;

  start = Clock::now();
  hovra::bench::ReadAndWrite(dir.Path("grid.gtx"), dir.Path("plain.tmp"), floatBytes);
  const auto compressStart = Clock::now();
  hovra::bench::ReadAndWrite(dir.Path("grid.grd"), dir.Path("plain.tmp"), zonedBytes);
  const double plain = Since(start);
  const double plainCompress = Since(compressStart);

  const double compressSeconds = installSeconds - importSeconds;
  const double holding =
      compressSeconds - report.searchSeconds - report.writeSeconds - report.readBackSeconds;
  std::printf("%-34s %8.2f s\n", "import (GTX to float grid)", importSeconds);
  std::printf("%-34s %8.2f s\n", "compress: checks, heights held", holding);
  std::printf("%-34s %8.2f s  (n = %d, %d counts read back in memory)\n", "compress: zone search",
              report.searchSeconds, report.zonesPerAxis, report.candidates);
  std::printf("%-34s %8.2f s  (%d file)\n", "compress: write", report.writeSeconds, report.writes);
  std::printf("%-34s %8.2f s\n", "compress: read-back", report.readBackSeconds);
  std::printf("%-34s %8.2f s\n", "install (import + compress)", installSeconds);
  std::vector<hovra::cli::ProgressPhase> phases = hovra::cli::CompressPhases(report);
  phases.insert(phases.begin(), hovra::cli::ProgressPhase{"import", importSeconds});
  std::printf("phases as the progress bars show them: %s\n",
              hovra::cli::PhaseShares(phases).c_str());
  std::printf("%-34s %8.2f s  (%.0f MB read, %.0f MB written)\n", "plain I/O of the same bytes",
              plain, (gtxBytes + floatBytes) / 1e6, (floatBytes + zonedBytes) / 1e6);
  std::printf("ratio install / plain I/O: %.1f (goal at 2.5': at most 10)\n",
              installSeconds / plain);
  // `hovra compress` alone, which reads its heights from the float grid,
  // against the plain I/O of its own bytes.
  hovra::cli::CompressRequest alone;
  alone.source = dir.Path("grid.grd");
  alone.output = dir.Path("alone.g1");
  hovra::cli::CompressReport aloneReport;
  std::string aloneError;
  start = Clock::now();
  if (!hovra::cli::CompressGrid(alone, aloneReport, aloneError)) {
    std::fprintf(stderr, "compress: %s\n", aloneError.c_str());
    return 1;
  }
  const double aloneSeconds = Since(start);
  std::remove(dir.Path("alone.g1").c_str());
  std::printf(
      "compress alone (heights read from the float grid): %.2f s (reading %.2f s), "
      "plain I/O %.2f s, ratio %.1f\n",
      aloneSeconds, aloneReport.holdSeconds, plainCompress, aloneSeconds / plainCompress);
  std::printf(
      "compress alone's phases: reading and checks %.2f s, zone search %.2f s, write %.2f s, "
      "read-back %.2f s, the rest (staging, freeing the heights) %.2f s\n",
      aloneReport.holdSeconds, aloneReport.searchSeconds, aloneReport.writeSeconds,
      aloneReport.readBackSeconds,
      aloneSeconds - aloneReport.holdSeconds - aloneReport.searchSeconds -
          aloneReport.writeSeconds - aloneReport.readBackSeconds);
  std::printf("peak memory: %.0f MiB, %.2f x the float grid's %.0f MiB (goal: at most 2.5)\n", peak,
              peak * 1048576.0 / static_cast<double>(floatBytes), floatBytes / 1048576.0);
  std::printf("largest read-back error: %.7f m; zoned file %.0f MB\n", report.largestError,
              zonedBytes / 1e6);

  // The engine over this grid and over a 15' grid of the same surface.
  std::int32_t coarseColumns = 0, coarseRows = 0;
  WriteSurfaceGtx(dir.Path("coarse.gtx"), 15.0, coarseColumns, coarseRows);
  hovra::cli::CompressReport coarse;
  double unused = 0.0;
  if (!Install(dir.Path("coarse.gtx"), dir.Path("coarse.grd"), coarseDir.Path("G03U0001.G1"),
               unused, coarse)) {
    return 1;
  }
  const auto globe = Positions(-180.0, -90.0, 360.0);
  const auto local = Positions(10.0, 45.0, 1.0);
  start = Clock::now();
  const hovra::GeoidEngine fine(engineDir.path());
  const double loading = Since(start);
  const hovra::GeoidEngine reference(coarseDir.path());
  const RateRatio overGlobe = RatesInTurn(fine, reference, globe);
  const RateRatio nearby = RatesInTurn(fine, reference, local);
  std::printf(
      "engine, positions over the globe: %.1f M/s (15' grid: %.1f M/s), ratio %.2f "
      "(%.2f to %.2f in 7 turns; goal: at least 0.5)\n",
      overGlobe.fine / 1e6, overGlobe.reference / 1e6, overGlobe.ratio, overGlobe.lowest,
      overGlobe.highest);
  std::printf(
      "engine, positions within one degree: %.1f M/s (15' grid: %.1f M/s), ratio %.2f "
      "(%.2f to %.2f)\n",
      nearby.fine / 1e6, nearby.reference / 1e6, nearby.ratio, nearby.lowest, nearby.highest);
  std::printf("engine over this grid: loaded in %.1f s; peak memory now %.0f MiB\n", loading,
              PeakMiB());
  if (!keep.empty()) {
    const std::string kept = keep + "/G03U0001.G1";
    if (std::rename(engineDir.Path("G03U0001.G1").c_str(), kept.c_str()) != 0 ||
        std::rename(dir.Path("grid.grd").c_str(), (keep + "/grid.grd").c_str()) != 0) {
      std::fprintf(stderr, "scale_bench: cannot move the grid to %s\n", kept.c_str());
      return 1;
    }
    std::printf("kept: %s\n", kept.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    sizes.push_back(std::atof(argv[i]));
  }
  if (sizes.empty()) sizes = {2.5, 1.0};
  int status = 0;
  for (const double minutes : sizes) {
    if (!(minutes >= 0.5 && minutes <= 60.0)) {
      std::fprintf(stderr, "scale_bench: %s is not a spacing of 0.5 to 60 arc minutes\n", argv[1]);
      return 2;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      const int result = RunScale(minutes, keep);
      std::fflush(stdout);
      std::_Exit(result);
    }
    int result = 0;
    waitpid(child, &result, 0);
    if (!WIFEXITED(result) || WEXITSTATUS(result) != 0) status = 1;
  }
  return status;
}
