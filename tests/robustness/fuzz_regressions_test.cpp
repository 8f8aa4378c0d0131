// Findings of the fuzzers (fuzz/), each reduced to the smallest case that
// shows it. The inputs that found them are kept in fuzz/regressions/.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/format/byte_order.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;

// compressor_fuzzer, timeout: a failing block's base is the mid-range of the
// nodes that can be read, and a source whose header claims far more rows or
// columns than the file holds made that fallback try every claimed node, one
// positioned read each (24 x 2^31 reads here).
TEST(FuzzRegression, FailingBlockOfAHeaderThatClaimsTooMuchIsScannedOnlyWhereTheFileIs) {
  struct Case {
    const char* what;
    std::int32_t columns;  // patched over the real 24
    std::int32_t rows;     // patched over the real 3
    float base;            // written for the single zone
  };
  const Case cases[] = {
      {"rows beyond the file", 24, INT32_MAX, 4.875f},          // mid-range of the 3 real rows
      {"prefix beyond the file", INT32_MAX / 8, 3, -10000.0f},  // no node: the base held before
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::CurrentDir cd(dir.path());
    const test::FixtureGeometry geometry{24, 3, 0.0f, 1.0f, 0.0f, 1.0f};
    std::vector<unsigned char> bytes = test::FloatGridBytes(test::MakeFloatGrid(
        geometry, [](int col, int row) { return 1.0f + 0.25f * static_cast<float>(col) + row; }));
    test::PutI32(bytes, 64, c.columns);
    test::PutI32(bytes, 68, c.rows);
    dir.Write("source.grd", bytes);

    CompressorState state;
    const std::int32_t source = EnableTrnFile(state, dir.Path("source.grd").c_str());
    ASSERT_GE(source, 0) << c.what;
    SetIntvl(state, 1);
    const std::int32_t output = NewAGridFile(state, dir.Path("out.g1").c_str());
    ASSERT_GE(output, 0) << c.what;
    SecondPhaseWrite(state, 1, 1, nullptr, nullptr);
    EXPECT_EQ(CheckZone(state, 1, 0), 0) << c.what;
    EXPECT_EQ(WriteZoneTable(state, 0, 1), 4) << c.what;
    ASSERT_EQ(state.scratchBases.size(), 1u) << c.what;
    EXPECT_EQ(state.scratchBases[0], c.base) << c.what;
    EXPECT_EQ(CloseAGridFile(state, output), 0) << c.what;
    EXPECT_EQ(DisableTrnFile(state, source), 0) << c.what;
  }
}

}  // namespace
}  // namespace hovra
