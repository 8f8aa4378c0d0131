// The batch engine against the exported lookup: a directory of zoned grid
// files built from the input (geometry, zone bases, cells, files cut short),
// catalogued both by GeoidEngine and by hovra_init_new, and positions from
// the input (raw doubles, special values, nodes, fractions of cells, the
// grids' edges and the nearest doubles beside them) looked up by both.
//
// Input: a file count (byte, mod 4, plus 1); per file a name (byte), the
// geometry (columns, rows, origins and spacings: a selector byte each, raw
// floats or small steps), the zone bases (count byte, floats), the length to
// cut the file to (u16, 0 for whole) and its cells from the bytes that follow
// (u16 count of cell bytes, then those bytes, repeated over the grid). Then
// positions until the input ends, a selector byte each.
//
// Checked: for every position, LookupBatch on each instruction set the
// engine offers (forced through the engine's testing switch), over the whole
// batch and over a batch that starts one position later, LookupColumns and
// Lookup give the exported GetDirGeoHt's height, slot and kind bit for bit.
// Engines made with the bilinear and bicubic interpolations give on each
// instruction set their own one-position Lookup's answers bit for bit; out
// of range and where the built-in model answers, the quadratic's. Every file
// lives in memory (memory_files.h).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hovra/engine/batch_targets.h"
#include "hovra_engine.h"
#include "input_reader.h"
#include "memory_files.h"
#include "special_coordinates.h"
#include "support/batch_columns.h"
#include "support/grid_writer.h"
#include "support/in_process_library.h"

namespace {

using hovra::EngineAnswer;
using hovra::EnginePosition;
using hovra::fuzz::Check;
using hovra::fuzz::InputReader;
using hovra::fuzz::kSpecialCoordinateCount;
using hovra::fuzz::kSpecialCoordinates;

constexpr const char* kNames[] = {"G03U0001.G1", "G03U0002.G1", "G99U0001.G1", "g03u0003.g1",
                                  "G93P0001.G1", "area.g1",     "G03A0001.G1", "grid.g1"};
constexpr std::size_t kLongestBatch = 300;

float Coordinate(InputReader& in, float step) {
  const std::uint8_t selector = in.Byte();
  if (selector >= 0xF0) {
    const std::uint32_t bits = in.U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  return static_cast<float>(static_cast<int>(selector) - 120) * step;
}

float Spacing(InputReader& in) {
  const std::uint8_t selector = in.Byte();
  if (selector >= 0xF0) return Coordinate(in, 1.0f);
  return static_cast<float>(1 + selector) / 32.0f;
}

hovra::test::FixtureGeometry TakeGeometry(InputReader& in) {
  hovra::test::FixtureGeometry g;
  g.columns = 1 + in.Byte() % 48;
  g.rows = 1 + in.Byte() % 24;
  g.lonOrigin = Coordinate(in, 1.5f);
  g.lonSpacing = Spacing(in);
  g.latOrigin = Coordinate(in, 0.75f);
  g.latSpacing = Spacing(in);
  return g;
}

std::vector<unsigned char> TakeGridFile(InputReader& in, hovra::test::FixtureGeometry& geometry) {
  hovra::test::ZonedGrid grid;
  grid.geometry = geometry = TakeGeometry(in);
  const int zones = in.Byte() % 5;
  grid.bases.clear();
  for (int z = 0; z < zones; ++z) grid.bases.push_back(Coordinate(in, 0.5f));
  if (grid.bases.empty()) grid.bases.push_back(0.0f);
  const std::uint16_t cut = in.U16();
  const std::vector<unsigned char> pattern = in.Bytes(in.U16() % 512);
  const std::size_t cells =
      static_cast<std::size_t>(geometry.columns + 1) * static_cast<std::size_t>(geometry.rows);
  grid.cells.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    std::uint16_t bits = static_cast<std::uint16_t>(i * 37 % 2001);
    if (pattern.size() >= 2) {
      const std::size_t at = 2 * i % (pattern.size() & ~std::size_t{1});
      bits = static_cast<std::uint16_t>(pattern[at] | (pattern[at + 1] << 8));
    }
    grid.cells[i] = static_cast<std::int16_t>(bits);
  }
  std::vector<unsigned char> bytes = hovra::test::ZonedGridBytes(grid);
  if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
  return bytes;
}

// A coordinate of grid `g` along one axis from a code: a node, a fraction of
// a cell, the far edge, and the nearest doubles beside them.
double GridCoordinate(const hovra::test::FixtureGeometry& g, bool lonAxis, InputReader& in) {
  const double origin = lonAxis ? g.lonOrigin : g.latOrigin;
  const double spacing = lonAxis ? g.lonSpacing : g.latSpacing;
  const std::int32_t count = lonAxis ? g.columns : g.rows;
  const std::uint8_t code = in.Byte();
  double x = origin;
  switch (code % 4) {
    case 0:
      x = origin + static_cast<double>(in.Byte() % (count + 2)) * spacing;
      break;
    case 1:
      x = origin + static_cast<double>(static_cast<std::int16_t>(in.U16())) / 256.0 * spacing;
      break;
    case 2:
      x = origin + static_cast<double>(count - 1) * spacing;
      break;
    default:
      x = static_cast<double>(static_cast<float>(origin + (count - 1) * spacing));
      break;
  }
  switch ((code >> 2) % 4) {
    case 1:
      x = std::nextafter(x, -INFINITY);
      break;
    case 2:
      x = std::nextafter(x, INFINITY);
      break;
    case 3:
      if (lonAxis) x += (code & 0x10) ? 360.0 : -360.0;  // the same meridian, another turn
      break;
    default:
      break;
  }
  return x;
}

EnginePosition TakePosition(InputReader& in,
                            const std::vector<hovra::test::FixtureGeometry>& grids) {
  const std::uint8_t selector = in.Byte();
  switch (selector % 4) {
    case 0: {
      const double lon = in.F64();
      return {lon, in.F64()};
    }
    case 1: {
      const double lon = kSpecialCoordinates[in.Byte() % kSpecialCoordinateCount];
      return {lon, kSpecialCoordinates[in.Byte() % kSpecialCoordinateCount]};
    }
    default: {
      const hovra::test::FixtureGeometry& g = grids[(selector >> 2) % grids.size()];
      const double lon = GridCoordinate(g, true, in);
      return {lon, GridCoordinate(g, false, in)};
    }
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckAnswer(const EngineAnswer& got, const EngineAnswer& expected, const char* what) {
  Check(got.slot == expected.slot, what);
  Check(got.kind == expected.kind, what);
  Check(SameBits(got.height, expected.height), what);
}

// Every batch lookup of `engine`, on every target, against `expected`.
void CheckBatches(const hovra::GeoidEngine& engine, const std::vector<EnginePosition>& positions,
                  const std::vector<EngineAnswer>& expected,
                  const std::vector<hovra::engine_testing::BatchTarget>& targets) {
  const std::span<const EnginePosition> all(positions);
  hovra::test::BatchColumns columns(all);
  std::vector<EngineAnswer>& answers = columns.answers;
  for (const hovra::engine_testing::BatchTarget& target : targets) {
    hovra::engine_testing::ForceBatchTarget(target.id);
    engine.LookupBatch(all, answers);
    for (std::size_t i = 0; i < positions.size(); ++i) {
      CheckAnswer(answers[i], expected[i], "LookupBatch answers as the reference");
    }
    if (!positions.empty()) {
      engine.LookupBatch(all.subspan(1), std::span<EngineAnswer>(answers).subspan(1));
      for (std::size_t i = 1; i < positions.size(); ++i) {
        CheckAnswer(answers[i], expected[i],
                    "LookupBatch from the second position answers the same");
      }
    }
    engine.LookupColumns(columns.lon, columns.lat, columns.height, columns.slot, columns.kind);
    for (std::size_t i = 0; i < positions.size(); ++i) {
      CheckAnswer({columns.height[i], columns.slot[i], columns.kind[i]}, expected[i],
                  "LookupColumns answers as the reference");
    }
  }
  hovra::engine_testing::ForceBatchTarget(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<hovra::engine_testing::BatchTarget> targets =
      hovra::engine_testing::BatchTargets();
  hovra::fuzz::ResetMemoryFiles();
  InputReader in(data, size);
  const int files = 1 + in.Byte() % 4;
  std::vector<hovra::test::FixtureGeometry> grids(static_cast<std::size_t>(files));
  for (int f = 0; f < files; ++f) {
    const std::string name = kNames[in.Byte() % (sizeof kNames / sizeof kNames[0])];
    hovra::fuzz::WriteMemoryFile(hovra::fuzz::kMemoryRoot + name,
                                 TakeGridFile(in, grids[static_cast<std::size_t>(f)]));
  }
  std::vector<EnginePosition> positions;
  while (!in.Empty() && positions.size() < kLongestBatch)
    positions.push_back(TakePosition(in, grids));

  // The exported lookup, on the library's process-wide state.
  const hovra::test::InProcessLibrary library(hovra::fuzz::kMemoryRoot);
  library.hovra_init_new();
  std::vector<EngineAnswer> expected(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EngineAnswer& e = expected[i];
    e.height = -1.0;
    e.slot = library.GetDirGeoHt(positions[i].lon, positions[i].lat, &e.height, &e.kind);
    if (e.slot < 0) e.kind = HOVRA_KIND_EMPTY;
  }

  const hovra::GeoidEngine engine(hovra::fuzz::kMemoryRoot);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    CheckAnswer(engine.Lookup(positions[i].lon, positions[i].lat), expected[i],
                "Lookup answers as GetDirGeoHt");
  }
  CheckBatches(engine, positions, expected, targets);

  for (const hovra::Interpolation interpolation :
       {hovra::Interpolation::kBilinear, hovra::Interpolation::kBicubic}) {
    const hovra::GeoidEngine other(hovra::fuzz::kMemoryRoot, interpolation);
    std::vector<EngineAnswer> own(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      own[i] = other.Lookup(positions[i].lon, positions[i].lat);
      Check((own[i].slot < 0) == (expected[i].slot < 0), "out of range for every interpolation");
      if (own[i].kind == HOVRA_KIND_BUILT_IN && expected[i].kind == HOVRA_KIND_BUILT_IN) {
        Check(SameBits(own[i].height, expected[i].height), "the built-in model's height");
      }
    }
    CheckBatches(other, positions, own, targets);
  }
  Check(hovra::fuzz::OpenMemoryHandles() == 0, "no file is left open");
  return 0;
}
