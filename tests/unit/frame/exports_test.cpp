// The 21 exported functions called in-process on the library's own
// process-wide state, where a test can take memory away and choose the
// library's directory: nothing is ever thrown across them, and an unknown
// directory makes the library seek none of its files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hovra32.h"
#include "support/conversion.h"
#include "support/failing_allocation.h"
#include "support/grid_writer.h"
#include "support/in_process_library.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

// Outside the library's namespace: the names here are the exported ones.
namespace {

namespace test = hovra::test;
using test::FailingAllocations;
using test::InProcessLibrary;
using test::TempDir;

// Runs `call` with every allocation failing, and adds the allocations it
// was refused to `refused`.
template <typename Call>
auto WithoutMemory(std::uint64_t& refused, Call call) {
  FailingAllocations noMemory;
  struct Count {
    FailingAllocations& scope;
    std::uint64_t& total;
    ~Count() { total += scope.refused(); }
  } count{noMemory, refused};
  return call();
}

// The exported compressor calls, for the conversion host of the tests; each
// runs without memory when `starved`.
struct ExportedCompressor {
  bool starved = false;
  std::uint64_t refused = 0;

  template <typename Call>
  auto Run(Call call) {
    if (!starved) return call();
    return WithoutMemory(refused, call);
  }
  std::int32_t EnableTrnFile(const char* path) {
    return Run([=] { return ::EnableTrnFile(path); });
  }
  std::int32_t DisableTrnFile(std::int32_t h) {
    return Run([=] { return ::DisableTrnFile(h); });
  }
  std::int32_t GetUnitCnt(const char* path) {
    return Run([=] { return ::GetUnitCnt(path); });
  }
  void GetIntvl(std::int32_t* rows, std::int32_t* cols) {
    Run([=] { ::GetIntvl(rows, cols); });
  }
  void SetIntvl(std::int32_t n) {
    Run([=] { ::SetIntvl(n); });
  }
  std::int32_t CheckZone(std::int32_t n, std::int32_t zone) {
    return Run([=] { return ::CheckZone(n, zone); });
  }
  std::int32_t NewAGridFile(const char* path) {
    return Run([=] { return ::NewAGridFile(path); });
  }
  void SecondPhaseWrite(std::int32_t z, std::int32_t n, std::int32_t* rows, std::int32_t* cols) {
    Run([=] { ::SecondPhaseWrite(z, n, rows, cols); });
  }
  std::int32_t WriteZoneTable(std::int32_t zone, std::int32_t n) {
    return Run([=] { return ::WriteZoneTable(zone, n); });
  }
  std::int32_t ThirdPhaseWrite(std::int32_t* rows, std::int32_t* cols) {
    return Run([=] { return ::ThirdPhaseWrite(rows, cols); });
  }
  std::int32_t ProcessIntTable(std::int32_t col, std::int32_t row) {
    return Run([=] { return ::ProcessIntTable(col, row); });
  }
  std::int32_t CloseAGridFile(std::int32_t h) {
    return Run([=] { return ::CloseAGridFile(h); });
  }
};

std::vector<unsigned char> FlatGrid(float lonOrigin, float latOrigin, float base) {
  return test::FlatGridBytes({24, 10, lonOrigin, 0.5f, latOrigin, 0.5f}, base);
}

using Names = std::vector<std::string>;

// Files the library may take: two grids, descriptions and settings whose
// names differ in case from the library's own (so finding them lists the
// directory).
void WriteLibraryFiles(const TempDir& dir) {
  dir.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 5.0f));
  dir.Write("area.g1", FlatGrid(10.0f, 40.0f, 7.0f));
  dir.Write("GRIDFILE.PM1", std::string("built_in geo>model\nG03U0001.G1>grid\n"));
  dir.Write("HOVRA.CFG", std::vector<unsigned char>(52, 9));
}

TEST(Exports, InitialisationWithoutMemoryKeepsTheBuiltInRecord) {
  TempDir dir;
  WriteLibraryFiles(dir);
  const InProcessLibrary library(dir.path());
  std::uint64_t refused = 0;
  WithoutMemory(refused, [] { hovra_init_new(); });
  EXPECT_GT(refused, 0u);
  // No directory could be searched; the built-in record answers, with its
  // description from the file that was still read.
  EXPECT_EQ(test::TableNames(library), Names{"built_in geo"});
  GridFileRecord record;
  ASSERT_EQ(GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "model");
  double height = 0.0;
  unsigned char kind = 0;
  EXPECT_EQ(GetDirGeoHt(-78.0, 32.0, &height, &kind), 0);
  EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);
  hovra_init_new();
  EXPECT_EQ(test::TableNames(library), (Names{"G03U0001.G1", "area.g1", "built_in geo"}));
}

TEST(Exports, TableAndLookupNeedNoMemory) {
  TempDir dir;
  WriteLibraryFiles(dir);
  const InProcessLibrary library(dir.path());
  hovra_init_new();
  std::uint64_t refused = 0;
  double height = 0.0;
  unsigned char kind = 0;
  GridFileRecord record;
  char name[13] = {};
  WithoutMemory(refused, [] { ClearUsedFiles(); });
  EXPECT_EQ(WithoutMemory(refused, [&] { return GetDirGeoHt(-78.0, 32.0, &height, &kind); }), 0);
  EXPECT_EQ(height, 5.0);
  EXPECT_EQ(WithoutMemory(refused, [&] { return GetDirGeoHt(11.0, 41.0, &height, &kind); }), 1);
  EXPECT_EQ(WithoutMemory(refused, [&] { return GetDirGeoHt(400.0, 0.0, &height, &kind); }), -1);
  EXPECT_EQ(WithoutMemory(refused, [&] { return GetUsedFiles(0, name, &record); }), 1);
  EXPECT_STREQ(name, "G03U0001.G1");
  EXPECT_EQ(WithoutMemory(refused, [&] { return GetGridFileTbl(2, &record); }), 1);
  EXPECT_EQ(WithoutMemory(refused, [] { return hovra_init(); }), 0);
  EXPECT_EQ(GetGridFileTbl(0, &record), 0);
  EXPECT_EQ(refused, 0u);
}

TEST(Exports, SettingsNeedNoMemory) {
  TempDir dir;
  WriteLibraryFiles(dir);
  const InProcessLibrary library(dir.path());
  std::uint64_t refused = 0;
  EXPECT_EQ(WithoutMemory(refused, [] { return Config_init(); }), 0);
  ConfigStru record;
  WithoutMemory(refused, [&] { GetConfigStru(&record); });
  EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&record),
                                       reinterpret_cast<unsigned char*>(&record) + 52),
            std::vector<unsigned char>(52, 9));
  std::memset(&record, 3, sizeof record);
  EXPECT_EQ(WithoutMemory(refused, [&] { return update_convfig(&record); }), 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("HOVRA.CFG")), std::vector<unsigned char>(52, 3));
  EXPECT_EQ(refused, 0u);
}

// A conversion whose every call runs without memory writes the same file as
// one with memory: the compressor's buffers are only ever a speed-up.
TEST(Exports, CompressorWithoutMemoryWritesTheSameFile) {
  TempDir work;
  const test::CurrentDir cd(work.path());
  const test::FloatGrid source =
      test::MakeFloatGrid({40, 30, 5.0f, 0.25f, 45.0f, 0.25f}, [](int col, int row) {
        return static_cast<float>(30.0 + 0.37 * col - 0.21 * row + ((col * row) % 7) * 0.013);
      });
  work.Write("source.grd", test::FloatGridBytes(source));
  ExportedCompressor api;
  const test::ConversionResults plenty =
      test::RunConversion(api, work.Path("source.grd"), work.Path("plenty.g1"), 3);
  api.starved = true;
  const test::ConversionResults starved =
      test::RunConversion(api, work.Path("source.grd"), work.Path("starved.g1"), 3);
  EXPECT_GT(api.refused, 0u);
  EXPECT_EQ(starved.checks, plenty.checks);
  EXPECT_EQ(starved.zoneWrites, plenty.zoneWrites);
  // Every cell is written; the blocks that fail the range check leave cells
  // held, the same ones either way.
  EXPECT_EQ(starved.cellsWritten + starved.cellsFailed, 41 * 30);
  EXPECT_EQ(starved.failedCells, plenty.failedCells);
  EXPECT_EQ(test::ReadBytes(work.Path("starved.g1")), test::ReadBytes(work.Path("plenty.g1")));
  EXPECT_EQ(api.GetUnitCnt(work.Path("source.grd").c_str()), 41 * 30);
}

// Without a known directory the library takes nothing from the current
// directory, where a host may run from anywhere.
TEST(Exports, UnknownDirectorySeeksNoFiles) {
  TempDir current;
  WriteLibraryFiles(current);
  current.Write("hovra.cfg", std::vector<unsigned char>(52, 9));
  const test::FileSnapshot files = test::SnapshotFiles(current.path());
  const test::CurrentDir cd(current.path());
  const InProcessLibrary library("");
  hovra_init_new();
  EXPECT_EQ(test::TableNames(library), Names{"built_in geo"});
  GridFileRecord record;
  ASSERT_EQ(GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "");
  double height = 0.0;
  unsigned char kind = 0;
  EXPECT_EQ(GetDirGeoHt(-78.0, 32.0, &height, &kind), 0);
  EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);
  EXPECT_EQ(Config_init(), -1);
  ConfigStru settings;
  std::memset(&settings, 1, sizeof settings);
  EXPECT_EQ(update_convfig(&settings), -1);
  EXPECT_EQ(test::SnapshotFiles(current.path()), files);
}

}  // namespace
