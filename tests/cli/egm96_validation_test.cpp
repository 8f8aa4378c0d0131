// The whole chain on the EGM96 geoid as PROJ ships it: two regions of
// egm96_15.gtx are imported and compressed by the commands, placed next to a
// fresh copy of the shared library under lettered names, and looked up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/convert_fixtures.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra::cli {
namespace {

constexpr const char* kGtx = "/usr/share/proj/egm96_15.gtx";

// A node height read back from a zoned grid is within 0.0001 m of its source
// plus half a float32 step (3.8e-6 m for geoid heights below 128 m) and the
// 8.3e-8 m by which the float nearest 0.0001 falls short over 32767 units.
constexpr double kNodeTolerance = 0.0001 + 3.82e-6 + 1e-7;

// The largest difference from PROJ's bilinear interpolation between nodes,
// measured on 2000 random positions in each region: 0.353 m inland (RMS
// 0.038 m), 0.404 m in the north Pacific (RMS 0.036 m); the bound leaves some
// margin. The lookup interpolates quadratically over 3 x 3 nodes, PROJ
// bilinearly over 2 x 2, so the two differ by the curvature of the geoid
// within a cell, up to an eighth of the second difference between nodes.
constexpr double kBilinearBound = 0.5;

// egm96_15.gtx read by the test itself: 721 rows from -90, 1440 columns from
// -180, at 0.25 degrees, big-endian float32.
class Egm96 {
 public:
  explicit Egm96(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // The height at latitude index `row` and longitude index `col` (any
  // integer, taken round the globe).
  double At(int col, int row) const {
    const int c = ((col % 1440) + 1440) % 1440;
    const std::size_t at = 40 + 4 * (static_cast<std::size_t>(row) * 1440 + c);
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes_[at]) << 24 | bytes_[at + 1] << 16 |
                               bytes_[at + 2] << 8 | bytes_[at + 3];
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }

 private:
  std::vector<unsigned char> bytes_;
};

struct Region {
  const char* name;              // the lettered grid file name
  int west, south, east, north;  // degrees; east < west crosses 180
  int columns() const { return ((east - west + 360) % 360) * 4 + 1; }
  int rows() const { return (north - south) * 4 + 1; }
};

// Inland Europe, and the north Pacific across the 180-degree meridian.
constexpr Region kRegions[] = {{"G03U0001.G1", 0, 40, 20, 55}, {"G03U0002.G1", 170, 30, -170, 45}};

// Heights from PROJ for positions (lon, lat), by one batch run of cct.
std::vector<double> ProjHeights(const std::vector<std::pair<double, double>>& positions,
                                const std::string& dir) {
  const std::string input = dir + "positions.txt";
  std::FILE* file = std::fopen(input.c_str(), "w");
  for (const auto& [lon, lat] : positions) std::fprintf(file, "%.10f %.10f 0 0\n", lon, lat);
  std::fclose(file);
  // The multiplier gives the grid's value itself, whichever sign PROJ's
  // forward step applies by default.
  const std::string command =
      std::string("cct -d 9 +proj=vgridshift +grids=") + kGtx + " +multiplier=1 " + input;
  std::FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> heights;
  double x, y, z, t;
  while (pipe != nullptr && std::fscanf(pipe, "%lf %lf %lf %lf", &x, &y, &z, &t) == 4) {
    heights.push_back(z);
  }
  if (pipe != nullptr) pclose(pipe);
  return heights;
}

class Egm96Validation : public testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "PROJ's grid and cct are those of the build host";
#endif
    if (!std::filesystem::exists(kGtx)) GTEST_SKIP() << kGtx << " is missing (Debian: proj-data)";
    if (std::system("command -v cct >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "cct is missing (Debian: proj-bin)";
    }
    gtx_ = std::make_unique<Egm96>(test::ReadBytes(kGtx));
    test::CurrentDir cd(work_.path());
    for (const Region& r : kRegions) {
      const std::string floatGrid = work_.Path(std::string(r.name) + ".grd");
      const test::CommandRun imported =
          test::RunCommand(kImportCommand, {kGtx, floatGrid, "--region", std::to_string(r.west),
                                            std::to_string(r.south), std::to_string(r.east),
                                            std::to_string(r.north)});
      ASSERT_EQ(imported.status, 0) << imported.err;
      const test::CommandRun compressed =
          test::RunCommand(kCompressCommand, {floatGrid, library_.Path(r.name)});
      ASSERT_EQ(compressed.status, 0) << compressed.err;
      std::printf("%s", compressed.out.c_str());
    }
    lib_ = std::make_unique<test::SharedLibrary>(library_.path());
    lib_->hovra_init_new();
  }

  double Lookup(double lon, double lat, int& slot, unsigned char& kind) const {
    double height = 0.0;
    slot = lib_->GetDirGeoHt(lon, lat, &height, &kind);
    return height;
  }

  test::TempDir work_;
  test::TempDir library_;
  std::unique_ptr<Egm96> gtx_;
  std::unique_ptr<test::SharedLibrary> lib_;
};

TEST_F(Egm96Validation, EveryNodeIsTheGtxHeight) {
  for (int slot = 0; slot < 2; ++slot) {
    GridFileRecord record;
    ASSERT_EQ(lib_->GetGridFileTbl(slot, &record), 1);
    EXPECT_STREQ(record.name, kRegions[slot].name);
    EXPECT_EQ(+record.header.columnCount, kRegions[slot].columns());
    EXPECT_EQ(+record.header.rowCount, kRegions[slot].rows());
  }
  for (int index = 0; index < 2; ++index) {
    const Region& r = kRegions[index];
    double largest = 0.0;
    for (int row = 0; row < r.rows(); ++row) {
      for (int col = 0; col < r.columns(); ++col) {
        const double lon = r.west + 0.25 * col;
        const double lat = r.south + 0.25 * row;
        int slot = -1;
        unsigned char kind = 0;
        const double height = Lookup(lon, lat, slot, kind);
        const double want = gtx_->At((r.west + 180) * 4 + col, (r.south + 90) * 4 + row);
        ASSERT_EQ(slot, index) << lon << " " << lat;
        ASSERT_EQ(kind, 2) << lon << " " << lat;
        ASSERT_NEAR(height, want, kNodeTolerance) << r.name << " lon " << lon << " lat " << lat;
        largest = std::max(largest, std::fabs(height - want));
      }
    }
    std::printf("%s: %d nodes, largest difference from the GTX %.7f m\n", r.name,
                r.columns() * r.rows(), largest);
  }
}

TEST_F(Egm96Validation, BetweenNodesItStaysNearProjsBilinearHeight) {
  std::mt19937 random(20261222);
  for (const Region& r : kRegions) {
    std::uniform_real_distribution<double> lonOffset(0.0, (r.columns() - 1) * 0.25);
    std::uniform_real_distribution<double> latitude(r.south, r.north);
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < 2000; ++i) {
      double lon = r.west + lonOffset(random);
      if (lon > 180.0) lon -= 360.0;
      positions.emplace_back(lon, latitude(random));
    }
    const std::vector<double> proj = ProjHeights(positions, work_.path());
    ASSERT_EQ(proj.size(), positions.size()) << "cct answered every position";
    double largest = 0.0;
    double squares = 0.0;
    std::size_t worst = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const auto [lon, lat] = positions[i];
      // PROJ's answer is the bilinear interpolation of the same GTX nodes.
      const double x = std::fmod(lon + 540.0, 360.0) * 4.0;
      const double y = (lat + 90.0) * 4.0;
      const int col = static_cast<int>(x);
      const int row = static_cast<int>(y);
      const double u = x - col;
      const double v = y - row;
      const double bilinear =
          (1 - u) * (1 - v) * gtx_->At(col, row) + u * (1 - v) * gtx_->At(col + 1, row) +
          (1 - u) * v * gtx_->At(col, row + 1) + u * v * gtx_->At(col + 1, row + 1);
      ASSERT_NEAR(proj[i], bilinear, 1e-5) << lon << " " << lat;
      int slot = -1;
      unsigned char kind = 0;
      const double height = Lookup(lon, lat, slot, kind);
      ASSERT_EQ(kind, 2);
      const double difference = std::fabs(height - proj[i]);
      if (difference > largest) worst = i;
      largest = std::max(largest, difference);
      squares += difference * difference;
    }
    const double rms = std::sqrt(squares / static_cast<double>(positions.size()));
    std::printf(
        "%s: %zu random positions, difference from PROJ's bilinear: largest %.4f m "
        "(at %.4f %.4f), RMS %.4f m\n",
        r.name, positions.size(), largest, positions[worst].first, positions[worst].second, rms);
    EXPECT_LE(largest, kBilinearBound) << r.name;
    EXPECT_GT(largest, 0.0) << "the two interpolations differ between nodes";
  }
}

TEST_F(Egm96Validation, OutsideTheRegionsTheBuiltInModelAnswers) {
  const double outside[][2] = {{-75.25, 40.125}, {20.5, 45.0},   {10.0, 39.75},
                               {-169.5, 40.0},   {169.75, 40.0}, {175.0, 45.25}};
  for (const auto& position : outside) {
    int slot = -1;
    unsigned char kind = 0;
    Lookup(position[0], position[1], slot, kind);
    EXPECT_EQ(slot, 2) << position[0] << " " << position[1];
    EXPECT_EQ(kind, 3) << position[0] << " " << position[1];
  }
}

}  // namespace
}  // namespace hovra::cli
