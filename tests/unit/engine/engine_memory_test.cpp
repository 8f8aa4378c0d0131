// The engine's memory follows its grid files, never their headers' claims:
// it holds 4 bytes for each node whose cell a file holds, reads nothing of
// the uninterpreted prefix, and answers as GetDirGeoHt; a grid whose nodes
// do not fit makes the constructor throw GridMemoryError, and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "hovra/format/grid_format.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra_engine.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hovra {
namespace {

using test::TempDir;

// A zoned grid file of `columns` x `rows` nodes, written sparsely: the
// header, the zone count and bases and the first `cells` cells (each node
// 0.0001 * ((col + row) % 1000) m above base 5), and the file's length set to
// `length` bytes (0: up to the last cell written). Returns false when the
// file system cannot hold it.
bool WriteSparseGrid(const std::string& path, std::int32_t columns, std::int32_t rows,
                     std::uint64_t cells, std::uint64_t length = 0) {
  std::vector<unsigned char> head(96, 0);
  std::memcpy(head.data(), "GEOID", 5);
  test::PutI32(head, 64, columns);
  test::PutI32(head, 68, rows);
  test::PutF32(head, 76, 10.0f);
  test::PutF32(head, 80, 1e-4f);
  test::PutF32(head, 84, 40.0f);
  test::PutF32(head, 88, 1e-4f);
  const std::uint64_t zonesAt = PrefixLength(columns);
  std::vector<unsigned char> zones(12, 0);
  test::PutI32(zones, 0, 1);
  test::PutF32(zones, 4, 5.0f);
  std::vector<unsigned char> cellBytes(static_cast<std::size_t>(2 * cells));
  for (std::uint64_t k = 0; k < cells; ++k) {
    const std::uint64_t col = k % (static_cast<std::uint64_t>(columns) + 1);
    const std::uint64_t row = k / (static_cast<std::uint64_t>(columns) + 1);
    test::PutI16(cellBytes, static_cast<std::size_t>(2 * k),
                 static_cast<std::int16_t>((col + row) % 1000));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.seekp(static_cast<std::streamoff>(zonesAt));
  out.write(reinterpret_cast<const char*>(zones.data()),
            static_cast<std::streamsize>(zones.size()));
  out.write(reinterpret_cast<const char*>(cellBytes.data()),
            static_cast<std::streamsize>(cellBytes.size()));
  out.close();
  if (!out) return false;
  std::error_code error;
  if (length != 0) std::filesystem::resize_file(path, length, error);
  return !error;
}

void ExpectAnswersAsGetDirGeoHt(const TempDir& dir, const GeoidEngine& engine,
                                const std::vector<EnginePosition>& positions) {
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir.path().c_str());
  std::vector<EngineAnswer> batch(positions.size());
  engine.LookupBatch(positions, batch);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot = GetDirGeoHt(table, model, dir.path().c_str(), positions[i].lon,
                                          positions[i].lat, &height, &kind);
    ASSERT_EQ(batch[i].slot, slot) << positions[i].lon << " " << positions[i].lat;
    ASSERT_TRUE(test::SameBits(batch[i].height, height));
  }
}

std::vector<EnginePosition> Positions(std::int32_t columns) {
  std::vector<EnginePosition> positions;
  for (int i = 0; i < 2000; ++i) {
    positions.push_back(
        {10.0 + 1e-4 * ((i * 7) % std::min(columns, 4000)) * 0.999, 40.0 + 1e-4 * (i % 9) * 0.3});
  }
  return positions;
}

TEST(EngineMemory, AHeaderClaimingTwoBillionColumnsCostsWhatTheFileHolds) {
  // The prefix alone would be 8 GB: the file is sparse, with the zone table
  // and 5000 cells behind it. The library catalogues it; the engine holds
  // its 5000 nodes and reads nothing else.
  TempDir dir;
  const std::int32_t columns = INT32_MAX;
  if (!WriteSparseGrid(dir.Path("claims.g1"), columns, 3, 5000)) {
    GTEST_SKIP() << "the file system holds no sparse 8 GB file";
  }
  const GeoidEngine engine(dir.path());
  ASSERT_EQ(engine.BuiltInIndex(), 1);
  EXPECT_TRUE(engine.IsGridLoaded(0));
  EXPECT_EQ(engine.HeldNodes(0), 5000u);
  ASSERT_EQ(engine.ShortGrids().size(), 1u);
  EXPECT_EQ(engine.ShortGrids()[0].firstMissingCol, 5000);
  EXPECT_EQ(engine.ShortGrids()[0].firstMissingRow, 0);
  ExpectAnswersAsGetDirGeoHt(dir, engine, Positions(5000));
}

TEST(EngineMemory, AGridClaimingMoreRowsThanItsFileHoldsIsHeldAsFarAsItGoes) {
  // 4000 x 1000000 nodes claimed (8 GB of cells), 64 MB of the file there:
  // the engine holds its 32 million nodes' worth of cells and no more.
  TempDir dir;
  const std::int32_t columns = 4000;
  const std::uint64_t length = std::uint64_t{64} << 20;
  if (!WriteSparseGrid(dir.Path("claims.g1"), columns, 1000000, 3 * 4001, length)) {
    GTEST_SKIP() << "the file system holds no sparse 64 MB file";
  }
  const GeoidEngine engine(dir.path());
  const std::uint64_t cells = (length - ZonedCellOffset(columns, 1, 0, 0)) / 2;
  const std::uint64_t held = cells / 4001 * 4000 + std::min<std::uint64_t>(cells % 4001, 4000);
  EXPECT_EQ(engine.HeldNodes(0), held);
  ExpectAnswersAsGetDirGeoHt(dir, engine, Positions(columns));
}

TEST(EngineMemory, GridMemoryErrorNamesTheFileAndTheBytes) {
  const GridMemoryError error("G03U0001.G1", 4294967300ull);
  const std::bad_alloc& base = error;
  EXPECT_STREQ(base.what(),
               "G03U0001.G1: its nodes need 4294967300 bytes, more memory than can be had");
  EXPECT_STREQ(error.FileName(), "G03U0001.G1");
  EXPECT_EQ(error.Bytes(), 4294967300ull);
  // A name is cut at 12 characters, as the catalogue holds names.
  EXPECT_STREQ(GridMemoryError("abcdefghijklmnop", 1).FileName(), "abcdefghijkl");
}

#if defined(_WIN32)
// The engine over a sparse grid whose 1.2 billion nodes (4.8 GB) cannot be
// held: in a process of a 32-bit address space they can never be.
void ExpectGridMemoryError(const std::string& dir) {
  try {
    const GeoidEngine engine(dir);
    ADD_FAILURE() << "the engine held " << engine.HeldNodes(0) << " nodes";
  } catch (const GridMemoryError& error) {
    EXPECT_STREQ(error.FileName(), "big.g1");
    EXPECT_EQ(error.Bytes(), (std::uint64_t{1200000000} + 1) * 4);
  }
}
#endif

TEST(EngineMemory, AGridThatDoesNotFitThrowsGridMemoryError) {
  TempDir dir;
  const std::int32_t columns = 40000;
  const std::uint64_t nodes = 1200000000;  // 30000 rows
  const std::uint64_t length =
      ZonedCellOffset(columns, 1, columns, static_cast<std::int32_t>(nodes / columns) - 1) + 2;
  if (!WriteSparseGrid(dir.Path("big.g1"), columns, 30000, 10, length)) {
    GTEST_SKIP() << "the file system holds no sparse 2.4 GB file";
  }
#if defined(_WIN32)
  if (sizeof(void*) != 4) GTEST_SKIP() << "64-bit Windows: no address-space limit to set";
  ExpectGridMemoryError(dir.path());
#elif defined(HOVRA_SANITIZED) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves address space and reports allocations that fail";
#else
  // In a child process limited to 1 GB of address space more than it has.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t{4} << 30;
    setrlimit(RLIMIT_AS, &limit);
    int code = 3;
    try {
      const GeoidEngine engine(dir.path());
      code = 1;
    } catch (const GridMemoryError& error) {
      code = std::strcmp(error.FileName(), "big.g1") == 0 &&
                     error.Bytes() == (std::uint64_t{1200000000} + 1) * 4
                 ? 0
                 : 2;
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: held it; 2: wrong file or bytes; 4: another exception";
#endif
}

}  // namespace
}  // namespace hovra
