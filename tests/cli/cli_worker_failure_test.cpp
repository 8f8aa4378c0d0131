// A helper thread that runs out of memory while the calling thread still
// has some: `hovra dem` and `hovra height` on several threads, every large
// allocation off the main thread failing (a malloc shim preloaded into the
// program), end with "out of memory", exit status 1, and nothing left.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "raster_fixtures.h"
#include "support/grid_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

// A longitude/latitude raster in GTX, which GDAL reads line by line on the
// calling thread: its block is a whole line, so each helper's buffers for
// its part of a line are large.
void WriteWideRaster(const std::string& path, int width, int height) {
  GDALAllRegister();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTX"), path.c_str(), width, height, 1, GDT_Float32, nullptr);
  ASSERT_NE(dataset, nullptr);
  double t[6] = {5.0, 10.0 / width, 0.0, 48.0, 0.0, -0.01};
  GDALSetGeoTransform(dataset, t);
  ASSERT_TRUE(hovra::test::SetCoordinateSystem(dataset, "EPSG:4326"));
  std::vector<float> line(static_cast<std::size_t>(width), 500.0f);
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, y, width, 1, line.data(),
                           width, 1, GDT_Float32, 0, 0),
              CE_None);
  }
  GDALClose(dataset);
}

// The shim and its threshold in the environment of the programs run while
// it lives.
class FailingHelpers {
 public:
  FailingHelpers() {
    setenv("HOVRA_FAIL_HELPER_MALLOC", "1000000", 1);
    setenv("LD_PRELOAD", HOVRA_MALLOC_SHIM, 1);
  }
  ~FailingHelpers() {
    unsetenv("LD_PRELOAD");
    unsetenv("HOVRA_FAIL_HELPER_MALLOC");
  }
};

TEST(HelperOutOfMemory, EndsTheRunWithNothingLeft) {
#if defined(HOVRA_SANITIZED)
  GTEST_SKIP() << "a sanitizer's runtime must come first; no malloc shim before it";
#endif
  test::TempDir dir;
  dir.MakeDir("grids");
  const test::FixtureGeometry geometry{24, 10, 5.0f, 0.5f, 44.0f, 0.5f};
  dir.Write("grids/alps.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                                 geometry, 47.0f, [](int, int) { return std::int16_t{0}; })));
  WriteWideRaster(dir.Path("wide.gtx"), 300000, 4);
  std::string positions;
  while (positions.size() < (std::size_t{6} << 20)) positions += "10.25 46.5\n";
  dir.MakeDir("out");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"dem to GeoTIFF",
       {"dem", dir.Path("wide.gtx"), dir.Path("out/out.tif"), "--to", "ellipsoidal", "--threads",
        "4"},
       ""},
      {"dem to GTX",
       {"dem", dir.Path("wide.gtx"), dir.Path("out/out.gtx"), "--to", "orthometric", "--threads",
        "3"},
       ""},
      {"height", {"height", "--threads", "4"}, positions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--dir", dir.Path("grids"), "--quiet"});
    test::ProgramRun run;
    {
      const FailingHelpers failing;
      run = test::RunProgram(HOVRA_CLI, args, c.input);
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));
    // Without the shim the same run succeeds: the failure was the helper's.
    const test::ProgramRun plain = test::RunProgram(HOVRA_CLI, args, c.input);
    EXPECT_EQ(plain.status, 0) << plain.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("out"))) {
      std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace
}  // namespace hovra
