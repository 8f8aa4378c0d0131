// The shared library under a host that unmasks invalid-operation,
// divide-by-zero and overflow exceptions, as Free Pascal and Delphi programs
// do: positions and grid files that are not numbers, infinite, huge or
// denormal go through every export without a trap, the host's floating-point
// state comes back as it was (its inexact flag aside), and every result is bit
// for bit that of a host that masks everything. A trap ends the test program, which fails the test.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <float.h>
#include <xmmintrin.h>
#else
#include <fenv.h>
#endif

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::FixtureGeometry;
using hovra::test::SharedLibrary;
using hovra::test::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// The host's exception masks and flags, as the host program sees them.
struct HostFloatState {
  unsigned masks = 0;
  unsigned flags = 0;
  bool operator==(const HostFloatState& other) const {
    return masks == other.masks && flags == other.flags;
  }
};

#if defined(_WIN32)
// x87 through the C runtime, SSE directly, so that both units trap.
constexpr unsigned kTrapsX87 = _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW;
constexpr unsigned kTrapsSse = 0x0080 | 0x0200 | 0x0400;  // IM, ZM, OM

// The inexact flag of both units, as ReadHostState places them (the x87's as
// the C runtime's status word gives it, MXCSR's bit 5 above it).
constexpr unsigned kInexactFlags = 0x01 | (0x20 << 8);  // _SW_INEXACT, PE

void ClearHostFlags() {
  _clearfp();
  _mm_setcsr(_mm_getcsr() & ~0x3Fu);
}

HostFloatState ReadHostState() {
  unsigned int control = 0;
  _controlfp_s(&control, 0, 0);
  return {(control & _MCW_EM) | ((_mm_getcsr() & 0x1F80) << 16),
          (_statusfp() & 0x3F) | ((_mm_getcsr() & 0x3F) << 8)};
}

// Unmasks the three exceptions for its lifetime.
class TrappingHost {
 public:
  TrappingHost() {
    _clearfp();
    _controlfp_s(&saved_, 0, 0);
    unsigned int ignored = 0;
    _controlfp_s(&ignored, 0, kTrapsX87);
    savedCsr_ = _mm_getcsr();
    _mm_setcsr(_mm_getcsr() & ~(kTrapsSse | 0x3Fu));
  }
  ~TrappingHost() {
    unsigned int ignored = 0;
    _clearfp();
    _controlfp_s(&ignored, saved_, _MCW_EM);
    _mm_setcsr(savedCsr_ & ~0x3Fu);
  }
  static bool Traps() {
    unsigned int control = 0;
    _controlfp_s(&control, 0, 0);
    return (control & kTrapsX87) == 0 && (_mm_getcsr() & kTrapsSse) == 0;
  }

 private:
  unsigned int saved_ = 0;
  unsigned int savedCsr_ = 0;
};
#else
constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

constexpr unsigned kInexactFlags = FE_INEXACT;

void ClearHostFlags() { feclearexcept(FE_ALL_EXCEPT); }

HostFloatState ReadHostState() {
  return {static_cast<unsigned>(fegetexcept()), static_cast<unsigned>(fetestexcept(FE_ALL_EXCEPT))};
}

class TrappingHost {
 public:
  TrappingHost() {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kTraps);
  }
  ~TrappingHost() {
    fedisableexcept(kTraps);
    feclearexcept(FE_ALL_EXCEPT);
  }
  static bool Traps() { return (fegetexcept() & kTraps) == kTraps; }
};
#endif

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

const double kCoordinates[] = {kNaN,    -kNaN,     kInf,       -kInf, 1e308,  -1e308,
                               1.7e308, kDenormal, -kDenormal, 360.0, -360.0, 90.0,
                               -90.0,   0.0,       -0.0,       180.0, -180.0, 10.5,
                               41.0,    -78.0,     32.0,       175.0, 1e-310, 359.9999999};

// Grid files that discovery may take or skip: headers whose origins and
// spacings are not numbers, infinite, huge, zero or denormal, zone bases
// likewise, and one ordinary grid.
void WriteHostileGrids(const TempDir& dir) {
  dir.Write("G03U0001.G1", hovra::test::FlatGridBytes({24, 10, -80.0f, 0.5f, 30.0f, 0.5f}, 5.0f));
  struct Header {
    const char* name;
    FixtureGeometry geometry;
    float base;
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  const Header headers[] = {
      {"nanorigin.g1", {24, 10, kNaNf, 0.5f, kNaNf, 0.5f}, 1.0f},
      {"nanspace.g1", {24, 10, 10.0f, kNaNf, 40.0f, kNaNf}, 1.0f},
      {"infspace.g1", {24, 10, 10.0f, kInff, 40.0f, -kInff}, 1.0f},
      {"hugespace.g1", {24, 10, -3e38f, 3e38f, -3e38f, 3e38f}, 1.0f},
      {"zerospace.g1", {24, 10, 10.0f, 0.0f, 41.0f, 0.0f}, 1.0f},
      {"tinyspace.g1", {24, 10, 10.5f, tiny, 41.0f, tiny}, 1.0f},
      {"farorigin.g1", {24, 10, 1e10f, 1.0f, 1e10f, 1.0f}, 1.0f},
      {"infbase.g1", {24, 10, 170.0f, 1.0f, 28.0f, 1.0f}, kInff},
      {"nanbase.g1", {24, 10, -100.0f, 1.0f, 40.0f, 1.0f}, kNaNf},
      {"hugebase.g1", {24, 10, 0.0f, 1.0f, -5.0f, 1.0f}, 3e38f},
  };
  for (const Header& h : headers) dir.Write(h.name, hovra::test::FlatGridBytes(h.geometry, h.base));
}

// Everything the lookup side of the library tells its host, in bits.
std::vector<std::uint64_t> LookupTranscript(const SharedLibrary& library) {
  std::vector<std::uint64_t> out;
  library.ClearUsedFiles();
  out.push_back(static_cast<std::uint64_t>(library.hovra_init()));
  library.hovra_init_new();
  for (const double lon : kCoordinates) {
    for (const double lat : kCoordinates) {
      double height = -1.0;
      unsigned char kind = 0xEE;
      const std::int32_t slot = library.GetDirGeoHt(lon, lat, &height, &kind);
      out.insert(out.end(), {static_cast<std::uint64_t>(slot), Bits(height), kind});
    }
  }
  for (std::int32_t slot = -1; slot <= 100; ++slot) {
    GridFileRecord record;
    std::memset(&record, 0, sizeof record);
    char name[13] = {};
    out.push_back(static_cast<std::uint64_t>(library.GetGridFileTbl(slot, &record)));
    out.push_back(static_cast<std::uint64_t>(library.GetUsedFiles(slot, name, &record)));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof record);
  }
  ConfigStru settings;
  std::memset(&settings, 0x5A, sizeof settings);
  out.push_back(static_cast<std::uint64_t>(library.Config_init()));
  out.push_back(static_cast<std::uint64_t>(library.update_convfig(&settings)));
  library.GetConfigStru(&settings);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&settings);
  out.insert(out.end(), bytes, bytes + sizeof settings);
  return out;
}

// A float source whose cells are not numbers, infinite, ±3e38, denormal or
// ordinary, and the results and bytes of its conversion under n x n zones.
struct Conversion {
  std::vector<std::int32_t> results;
  std::vector<unsigned char> bytes;
};

Conversion Convert(SharedLibrary& library, const TempDir& dir, std::int32_t n) {
  const std::string output = dir.Path("out" + std::to_string(n) + ".g1");
  const hovra::test::ConversionResults r =
      hovra::test::RunConversion(library, dir.Path("source.grd"), output, n);
  Conversion c;
  c.results = {r.source >= 0,
               r.output >= 0,
               r.separatorWrite,
               static_cast<std::int32_t>(r.cellsWritten),
               static_cast<std::int32_t>(r.cellsFailed),
               r.outputClose,
               r.sourceClose,
               library.GetUnitCnt(dir.Path("source.grd").c_str())};
  c.results.insert(c.results.end(), r.checks.begin(), r.checks.end());
  c.results.insert(c.results.end(), r.zoneWrites.begin(), r.zoneWrites.end());
  c.bytes = hovra::test::ReadBytes(output);
  // Out-of-contract calls on the closed compressor.
  library.SetIntvl(0);
  c.results.push_back(library.CheckZone(3, 1));
  c.results.push_back(library.CheckZone(-1, 7));
  return c;
}

void WriteHostileSource(const TempDir& dir) {
  const float values[] = {
      kNaNf,  kInff, -kInff, 3e38f, -3e38f,  std::numeric_limits<float>::denorm_min(),
      1e-12f, 12.5f, -7.25f, 0.0f,  3.4e38f, 100.0f};
  const hovra::test::FloatGrid grid =
      hovra::test::MakeFloatGrid({24, 12, 0.0f, 1.0f, 0.0f, 1.0f}, [&](int col, int row) {
        return (col + row) % 3 == 0 ? values[(col * 7 + row) % 12] : 10.0f + 0.01f * col;
      });
  dir.Write("source.grd", hovra::test::FloatGridBytes(grid));
}

#if !defined(_WIN32)
// The harness has teeth: the same host dies at an ordered comparison of a
// NaN made outside the library (by SIGFPE, or by the sanitizers' report of
// it).
TEST(TrappingHostDeathTest, AnOrderedNaNComparisonTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TrappingHost host;
        volatile double nan = kNaN;
        volatile bool less = nan < 1.0;
        (void)less;
        std::exit(0);
      },
      "");
}
#endif

TEST(TrappingHost, LookupsAnswerAsUnderMaskedExceptions) {
  TempDir dir;
  WriteHostileGrids(dir);
  SharedLibrary library(dir.path());
  ClearHostFlags();
  const HostFloatState before = ReadHostState();
  const std::vector<std::uint64_t> masked = LookupTranscript(library);
  // A host that masks everything keeps its masks (and sees the flags the
  // calls raise, as from any arithmetic of its own).
  EXPECT_EQ(before.masks, ReadHostState().masks);
  std::vector<std::uint64_t> trapping;
  HostFloatState during, after;
  {
    TrappingHost host;
    ASSERT_TRUE(TrappingHost::Traps());
    during = ReadHostState();
    trapping = LookupTranscript(library);
    after = ReadHostState();
  }
  // The host's masks and flags as they were before the calls: none raised
  // but inexact, which the lookups answered without the guard may raise as
  // any rounding does.
  const auto noInexact = [](HostFloatState state) {
    state.flags &= ~kInexactFlags;
    return state;
  };
  EXPECT_TRUE(noInexact(during) == noInexact(after))
      << std::hex << during.masks << " " << during.flags << " -> " << after.masks << " "
      << after.flags;
  ASSERT_EQ(masked.size(), trapping.size());
  for (std::size_t i = 0; i < masked.size(); ++i) {
    ASSERT_EQ(masked[i], trapping[i]) << "item " << i;
  }
}

TEST(TrappingHost, CompressionWritesAsUnderMaskedExceptions) {
  TempDir dir;
  WriteHostileSource(dir);
  const hovra::test::CurrentDir here(dir.path());
  SharedLibrary library(dir.path());
  for (const std::int32_t n : {1, 2, 3, 5, 30}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Conversion masked = Convert(library, dir, n);
    Conversion trapping;
    HostFloatState during, after;
    {
      TrappingHost host;
      ASSERT_TRUE(TrappingHost::Traps());
      during = ReadHostState();
      trapping = Convert(library, dir, n);
      after = ReadHostState();
    }
    EXPECT_TRUE(during == after);
    EXPECT_EQ(masked.results, trapping.results);
    EXPECT_EQ(masked.bytes, trapping.bytes);
    EXPECT_FALSE(masked.bytes.empty());
  }
}

}  // namespace
