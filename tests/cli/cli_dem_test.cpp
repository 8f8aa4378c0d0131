// hovra dem run as a user runs it: rasters written here through GDAL in
// longitude/latitude, UTM and south-up layouts, with no-data, scale and
// offset, each pixel of the output compared with `hovra height` at the
// pixel's centre; the output is the same for any thread count, goes there
// and back within float rounding, and bad inputs write nothing.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dem/pixel_positions.h"
#include "raster_fixtures.h"
#include "support/grid_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;

// A grid over 5 ... 16.5 E, 44 ... 48.5 N whose heights vary across it.
test::ZonedGrid AlpineGrid() {
  // 24 columns from 5.0 in steps of 0.5 end at 5 + 23 * 0.5 = 16.5, and 10 rows from 44.0 end at
  // 48.5. Tests that need the grid to answer must keep their pixel centres inside these limits.
  const test::FixtureGeometry geometry{24, 10, 5.0f, 0.5f, 44.0f, 0.5f};
  return test::SingleZoneGrid(geometry, 47.0f, [](int col, int row) {
    // The values fit 16 bits: the linear part runs from -21753 to 25369 and the remainder term
    // adds at most 6 * 301 = 1806. That term also breaks the plane, so that interpolation kinds
    // can give different heights. For column 3, row 2 the result is 3309 - 4834 + 1806 = 281.
    return static_cast<std::int16_t>(col * 1103 - row * 2417 + (col * row) % 7 * 301);
  });
}

// Describes a raster for WriteDem to create; a test changes only the members it is about. The
// defaults cover 6 to 9 E and 47.5 down to 45.7 N, inside AlpineGrid, with raw values from 340 to
// 545.75, so that no pixel equals the no-data value by accident.
struct DemRaster {
  int width = 12, height = 9;
  // In GDAL's order: x of the origin, x step per column, x step per row, y of the origin, y step
  // per column, y step per row. A negative last value makes the raster north-up.
  double transform[6] = {6.0, 0.25, 0.0, 47.5, 0.0, -0.2};
  int epsg = 4326;        // 0: no coordinate system
  bool compound = false;  // with EGM96 heights as its vertical part
  GDALDataType type = GDT_Float32;
  bool hasNoData = true;
  double noData = -9999.0;
  double scale = 1.0, offset = 0.0;
  bool georeferenced = true;
  std::vector<std::pair<std::string, std::string>> metadata;  // the dataset's
  std::string description;                                    // the band's
  // The stored value of a pixel, before scale and offset: the height it stands for is raw * scale
  // + offset.
  std::function<double(int col, int row)> raw = [](int col, int row) {
    return 400.0 + col * 13.25 - row * 7.5;
  };
};

// A UTM 32 N raster of 30 m pixels and Float64 values.
DemRaster UtmRaster(int width, int height) {
  DemRaster raster;
  raster.epsg = 32632;
  raster.width = width;
  raster.height = height;
  // The origin lies 60 km west of the zone's central meridian, 9 E, which has easting 500000. A
  // raster 2000 pixels wide therefore just reaches that meridian.
  const double t[6] = {440000.0, 30.0, 0.0, 5160000.0, 0.0, -30.0};
  std::copy(t, t + 6, raster.transform);
  raster.type = GDT_Float64;
  return raster;
}

// Creates the GeoTIFF that a test then hands to the program. A failed ASSERT here leaves only this
// function and not the calling test, which goes on with whatever file is at the path.
void WriteDem(const std::string& path, const DemRaster& raster) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH dataset =
      GDALCreate(driver, path.c_str(), raster.width, raster.height, 1, raster.type, nullptr);
  ASSERT_NE(dataset, nullptr);
  if (raster.georeferenced) {
    double t[6];
    // GDAL gets a copy it may write to, because raster is const.
    std::copy(raster.transform, raster.transform + 6, t);
    GDALSetGeoTransform(dataset, t);
  }
  if (raster.epsg != 0) {
    // A compound raster gives EPSG:4326+5773, the horizontal code followed by the code of the
    // vertical system.
    const std::string definition =
        "EPSG:" + std::to_string(raster.epsg) + (raster.compound ? "+5773" : "");
    ASSERT_TRUE(test::SetCoordinateSystem(dataset, definition));
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (raster.hasNoData) GDALSetRasterNoDataValue(band, raster.noData);
  for (const auto& [name, value] : raster.metadata) {
    GDALSetMetadataItem(dataset, name.c_str(), value.c_str(), nullptr);
  }
  if (!raster.description.empty()) GDALSetDescription(band, raster.description.c_str());
  // Scale and offset are only recorded in the file. GDALRasterIO does not apply them, so the
  // values written below are the raw ones.
  GDALSetRasterScale(band, raster.scale);
  GDALSetRasterOffset(band, raster.offset);
  std::vector<double> values;
  // Rows form the outer loop because the buffer goes to GDAL line by line. GDAL converts the
  // doubles to the band's type as it writes.
  for (int row = 0; row < raster.height; ++row) {
    for (int col = 0; col < raster.width; ++col) values.push_back(raster.raw(col, row));
  }
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, raster.width, raster.height, values.data(),
                         raster.width, raster.height, GDT_Float64, 0, 0),
            CE_None);
  // Closing flushes the pixels and tags to disk. The program runs as another process, so the file
  // has to be complete before it starts.
  GDALClose(dataset);
}

// What ReadDem found in a file. The defaults stand for a raster that did not open: no size, no
// values, no coordinate system text.
struct Read {
  int width = 0, height = 0;
  GDALDataType type = GDT_Unknown;
  double transform[6] = {};
  bool hasNoData = false;
  double noData = 0.0;
  std::vector<double> values;
  std::string wkt;
  bool compound = false;
  std::string system;  // "compound", "geographic 3D", "geographic", "projected", "none"
  std::string heights, grids, interpolation;                  // the metadata
  std::string description;                                    // the band's
  std::vector<std::pair<std::string, std::string>> metadata;  // the dataset's, all
};

// What kind of coordinate system `srs` is.
std::string SystemKind(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return "none";
  // Compound comes first because GDAL also calls a compound system geographic or projected when
  // its horizontal part is. Tested later, it would be reported as that part alone.
  if (OSRIsCompound(srs)) return "compound";
  // The number of axes separates longitude and latitude alone from a system that also carries
  // ellipsoidal height, such as EPSG:4979.
  if (OSRIsGeographic(srs)) return OSRGetAxesCount(srs) == 3 ? "geographic 3D" : "geographic";
  if (OSRIsProjected(srs)) return "projected";
  return "other";
}

// Reads the first band as doubles, without applying scale or offset, together with the tags the
// tests look at. It returns a value, so it can use only EXPECT; after a failed open the caller
// gets an empty Read and has to notice the missing values itself.
Read ReadDem(const std::string& path) {
  GDALAllRegister();
  Read r;
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(dataset, nullptr) << path;
  if (dataset == nullptr) return r;
  r.width = GDALGetRasterXSize(dataset);
  r.height = GDALGetRasterYSize(dataset);
  GDALGetGeoTransform(dataset, r.transform);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  r.type = GDALGetRasterDataType(band);
  int has = 0;
  // The returned number means something only when GDAL sets the flag, so the two are kept
  // together.
  r.noData = GDALGetRasterNoDataValue(band, &has);
  r.hasNoData = has != 0;
  // The width is widened before the multiplication, so the product is computed as size_t and not
  // as int.
  r.values.resize(static_cast<std::size_t>(r.width) * r.height);
  EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                         GDT_Float64, 0, 0),
            CE_None);
  r.wkt = GDALGetProjectionRef(dataset);
  OGRSpatialReferenceH srs = r.wkt.empty() ? nullptr : OSRNewSpatialReference(r.wkt.c_str());
  r.compound = srs != nullptr && OSRIsCompound(srs);
  r.system = SystemKind(srs);
  if (srs != nullptr) OSRDestroySpatialReference(srs);
  const char* description = GDALGetDescription(band);
  r.description = description != nullptr ? description : "";
  // GDAL gives the metadata as a null-terminated list of NAME=VALUE strings. Each is split at its
  // first equals sign, so a value may contain further ones.
  for (char** item = GDALGetMetadata(dataset, nullptr); item != nullptr && *item != nullptr;
       ++item) {
    const std::string text = *item;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos)
      r.metadata.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  const char* heights = GDALGetMetadataItem(dataset, "HOVRA_HEIGHTS", nullptr);
  const char* grids = GDALGetMetadataItem(dataset, "HOVRA_GEOID_GRIDS", nullptr);
  // An absent item becomes an empty string, because a std::string cannot be built from a null
  // pointer. The text is copied before GDALClose, which ends the life of GDAL's own strings.
  r.heights = heights != nullptr ? heights : "";
  r.grids = grids != nullptr ? grids : "";
  const char* interpolation = GDALGetMetadataItem(dataset, "HOVRA_INTERPOLATION", nullptr);
  r.interpolation = interpolation != nullptr ? interpolation : "";
  GDALClose(dataset);
  return r;
}

ProgramRun Dem(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"dem"};
  words.insert(words.end(), args.begin(), args.end());
  return test::RunProgram(kCli, words);
}

// The WGS 84 longitude and latitude of pixel (col, row)'s centre.
void Centre(const DemRaster& raster, int col, int row, double& lon, double& lat) {
  const double* t = raster.transform;
  // The transform maps pixel corners, so half a pixel is added each way. In the default raster,
  // pixel (0, 0) has its centre at 6 + 0.5 * 0.25 = 6.125 and 47.5 - 0.5 * 0.2 = 47.4.
  const double x = col + 0.5, y = row + 0.5;
  lon = t[0] + x * t[1] + y * t[2];
  lat = t[3] + x * t[4] + y * t[5];
  // For EPSG:4326 these are degrees already. Any other code goes through GDAL below, so the raster
  // needs a valid one.
  if (raster.epsg == 4326) return;
  OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(source, raster.epsg);
  OSRImportFromEPSG(target, 4326);
  // EPSG:4326 is defined with latitude first. Without the traditional order on both systems, the
  // values in lon and lat would be exchanged.
  OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, target);
  // Works in place: lon and lat go in as easting and northing and come out as degrees.
  OCTTransform(transform, 1, &lon, &lat, nullptr);
  OCTDestroyCoordinateTransformation(transform);
  OSRDestroySpatialReference(source);
  OSRDestroySpatialReference(target);
}

// N at every pixel's centre as `hovra height` gives it, with the answering
// grid's name, in line order.
std::vector<std::pair<double, std::string>> HeightsAtCentres(
    const TempDir& dir, const DemRaster& raster, const std::string& interpolation = "quadratic") {
  // The centres go to the command in one run, a line each, row by row. The answer for a pixel is
  // therefore at row * width + col, the index that ReadDem's values have too.
  std::string input;
  char line[128];
  for (int row = 0; row < raster.height; ++row) {
    for (int col = 0; col < raster.width; ++col) {
      double lon = 0.0, lat = 0.0;
      Centre(raster, col, row, lon, lat);
      // Seventeen significant digits bring back the same double when read, so the command works at
      // exactly the position computed here.
      std::snprintf(line, sizeof line, "%.17g %.17g\n", lon, lat);
      input += line;
    }
  }
  const ProgramRun run = test::RunProgram(kCli,
                                          {"height", "--dir", dir.Path("grids"), "--decimals",
                                           "exact", "--interpolation", interpolation},
                                          input);
  std::vector<std::pair<double, std::string>> answers;
  std::istringstream lines(run.out);
  std::string text;
  while (std::getline(lines, text)) {
    std::istringstream fields(text);
    std::string lon, lat, n, grid;
    std::getline(fields, lon, '\t');
    std::getline(fields, lat, '\t');
    std::getline(fields, n, '\t');
    // The last field takes the rest of the line, so a grid name with spaces, such as the built-in
    // model's, stays whole.
    std::getline(fields, grid);
    // std::stod throws when the field is not a number, so callers need a raster whose centres are
    // answered.
    answers.emplace_back(std::stod(n), grid);
  }
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(raster.width * raster.height)) << run.err;
  return answers;
}

// Gives each test a temporary directory of its own holding one grid. The grid has a subdirectory
// to itself, so that the rasters a test writes beside it are not in the directory passed as --dir.
class CliDem : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("grids");
    dir_.Write("grids/alps.g1", test::ZonedGridBytes(AlpineGrid()));
  }
  std::string Grids() const { return dir_.Path("grids"); }
  TempDir dir_;
};

// Every pixel is H + N (or h - N) in double narrowed to float, N as `hovra
// height` gives it at the pixel's centre; no-data stays no-data.
TEST_F(CliDem, EveryPixelIsTheHeightAtItsCentre) {
  struct Case {
    const char* name;
    DemRaster raster;
  };
  // Each raster differs from the default in layout, type or encoding, and goes through the same
  // loop below in both directions.
  std::vector<Case> cases;
  cases.push_back({"geographic", DemRaster{}});
  DemRaster utm;
  utm.epsg = 32632;  // UTM zone 32 N, pixels of 5 km around 9 E 46 N
  const double utmTransform[6] = {480000.0, 5000.0, 0.0, 5150000.0, 0.0, -5000.0};
  std::copy(utmTransform, utmTransform + 6, utm.transform);
  cases.push_back({"UTM", utm});
  DemRaster southUp;
  // A positive line step: the first line is the southernmost, and the raster runs from 45.5 up to
  // 47.3 N.
  const double southUpTransform[6] = {6.0, 0.25, 0.0, 45.5, 0.0, 0.2};
  std::copy(southUpTransform, southUpTransform + 6, southUp.transform);
  cases.push_back({"south-up", southUp});
  DemRaster rotated;
  // Both cross terms are nonzero, so longitude depends on the row and latitude on the column. Code
  // that ignored them would sample the wrong positions.
  const double rotatedTransform[6] = {6.0, 0.25, 0.05, 47.5, 0.03, -0.2};
  std::copy(rotatedTransform, rotatedTransform + 6, rotated.transform);
  cases.push_back({"rotated", rotated});
  DemRaster scaled;  // raw Int16; raw 20 is exactly 0 m and no no-data
  scaled.type = GDT_Int16;
  // No-data is compared with raw values, not heights. Raw 20 at pixel (0, 0) gives 20 * 0.5 - 10 =
  // 0 m, equal to the no-data number, and must still be converted; raw 0 at pixel (3, 2) is the
  // real no-data pixel.
  scaled.noData = 0.0;
  scaled.scale = 0.5;
  scaled.offset = -10.0;
  scaled.raw = [](int col, int row) { return col == 3 && row == 2 ? 0.0 : 20.0 + col * 40 + row; };
  cases.push_back({"Int16 with scale, offset and no-data", scaled});
  DemRaster doubles;
  doubles.type = GDT_Float64;
  // These values have more digits than a float holds, so a conversion that passed through Float32
  // would show in the comparison.
  doubles.raw = [](int col, int row) { return 1234.56789012345 + col * 0.1 - row * 1e-9; };
  cases.push_back({"Float64", doubles});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemRaster& raster = c.raster;
    // A copy of the function, taken before raster.raw is replaced. The new function calls the
    // copy; calling raster.raw would make it call itself.
    const auto base = raster.raw;
    raster.raw = [base](int col, int row) {
      return col == 0 && row == 0 ? -9999.0 : base(col, row);
    };
    // The Int16 raster brings its own no-data pixel, so it gets its function back without the
    // -9999 added at pixel (0, 0).
    if (raster.type == GDT_Int16) raster.raw = base;
    WriteDem(dir_.Path("in.tif"), raster);
    const auto answers = HeightsAtCentres(dir_, raster);
    for (const char* to : {"ellipsoidal", "orthometric"}) {
      SCOPED_TRACE(to);
      const std::string out = dir_.Path(std::string("out-") + to + ".tif");
      const ProgramRun run =
          Dem({dir_.Path("in.tif"), out, "--to", to, "--dir", Grids(), "--force"});
      ASSERT_EQ(run.status, 0) << run.err;
      const Read r = ReadDem(out);
      ASSERT_EQ(r.width, raster.width);
      ASSERT_EQ(r.height, raster.height);
      // Float64 input stays Float64, and the other types in this list become Float32.
      EXPECT_EQ(r.type, raster.type == GDT_Float64 ? GDT_Float64 : GDT_Float32);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(r.transform[i], raster.transform[i]);
      // The metadata names just this grid, so the built-in model supplied no pixel's height.
      EXPECT_EQ(r.grids, "alps.g1");
      EXPECT_EQ(r.heights.rfind(to, 0), 0u) << r.heights;
      for (int row = 0; row < raster.height; ++row) {
        for (int col = 0; col < raster.width; ++col) {
          const std::size_t i = static_cast<std::size_t>(row) * raster.width + col;
          const double raw = raster.raw(col, row);
          SCOPED_TRACE("pixel " + std::to_string(col) + ", " + std::to_string(row));
          if (raster.hasNoData && raw == raster.noData) {
            EXPECT_EQ(r.values[i], raster.noData);
            continue;
          }
          ASSERT_EQ(answers[i].second, "alps.g1");
          // Scale and offset are undone first, because the geoid height is in metres and cannot be
          // added to raw values.
          const double height = raw * raster.scale + raster.offset;
          const double n = answers[i].first;
          const double shifted = std::string(to) == "ellipsoidal" ? height + n : height - n;
          // The sum is formed in double and narrowed once at the end. The comparison is exact, so
          // rounding the height or N to float beforehand could already fail it.
          const double expected = raster.type == GDT_Float64
                                      ? shifted
                                      : static_cast<double>(static_cast<float>(shifted));
          EXPECT_EQ(r.values[i], expected);
        }
      }
    }
  }
}

// Each interpolation gives every pixel the N that `hovra height` gives with
// it, and says which it was in the metadata; without the option, quadratic.
TEST_F(CliDem, InterpolationIsTheHeightCommandsAndIsRecorded) {
  DemRaster raster;
  // Steps of 0.13 and 0.07 degrees against a grid spacing of 0.5 put the centres at varied places
  // between grid nodes, the first at 6.065 E, 47.865 N, where the interpolation matters.
  const double t[6] = {6.0, 0.13, 0.0, 47.9, 0.0, -0.07};
  std::copy(t, t + 6, raster.transform);
  raster.hasNoData = false;
  WriteDem(dir_.Path("in.tif"), raster);
  std::vector<double> first;
  for (const char* kind : {"", "quadratic", "bilinear", "bicubic"}) {
    const std::string name = *kind != 0 ? kind : "quadratic";
    SCOPED_TRACE(name);
    const auto answers = HeightsAtCentres(dir_, raster, name);
    const std::string out = dir_.Path("out-" + name + ".tif");
    std::vector<std::string> args = {
        dir_.Path("in.tif"), out, "--to", "orthometric", "--dir", Grids(), "--force"};
    // An empty kind leaves the option out, while name still says quadratic. That run and the
    // explicit quadratic one share an output path, which is why --force is given.
    if (*kind != 0) args.insert(args.end(), {"--interpolation", kind});
    const ProgramRun run = Dem(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Read r = ReadDem(out);
    EXPECT_EQ(r.interpolation, name);
    ASSERT_EQ(r.values.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const double height =
          raster.raw(static_cast<int>(i) % raster.width, static_cast<int>(i) / raster.width);
      ASSERT_EQ(r.values[i], static_cast<double>(static_cast<float>(height - answers[i].first)))
          << i;
    }
    // Keeps the first kind's heights. Bicubic has to differ from them, which shows that the option
    // reaches the calculation and not only the metadata.
    if (first.empty()) first = r.values;
    if (name == "bicubic") {
      EXPECT_NE(r.values, first);
    }
  }
  const ProgramRun bad = Dem({dir_.Path("in.tif"), dir_.Path("bad.tif"), "--to", "orthometric",
                              "--dir", Grids(), "--interpolation", "spline"});
  // Status 2 is for arguments that cannot be understood; inputs that cannot be converted give 1 in
  // the tests below.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--interpolation takes quadratic, bilinear or bicubic"), std::string::npos)
      << bad.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("bad.tif")));
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CliDem, OutputIsTheSameForAnyThreadCountAndGoesThereAndBack) {
  DemRaster raster;
  raster.width = 700;  // several chunks of lines for each thread
  raster.height = 3100;
  // 700 columns of 0.01 and 3100 lines of 0.001 degree cover 6 to 13 E and 47.9 down to 44.8 N, so
  // the large raster still lies inside the grid.
  const double t[6] = {6.0, 0.01, 0.0, 47.9, 0.0, -0.001};
  std::copy(t, t + 6, raster.transform);
  WriteDem(dir_.Path("in.tif"), raster);
  // Projected, its positions approximated along each line: a line split
  // between threads would be approximated differently. Float64, so that
  // any change of position shows in the heights.
  WriteDem(dir_.Path("utm.tif"), UtmRaster(raster.width, raster.height));
  for (const char* input : {"in", "utm"}) {
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string(input) + ", threads " + threads);
      const std::string out = dir_.Path(std::string(input) + "-h" + threads + ".tif");
      const ProgramRun run = Dem({dir_.Path(std::string(input) + ".tif"), out, "--to",
                                  "ellipsoidal", "--dir", Grids(), "--threads", threads});
      ASSERT_EQ(run.status, 0) << run.err;
      // Whole files are compared, so the order in which blocks are stored and the tags have to
      // agree between thread counts as well as the heights.
      const std::string bytes = FileBytes(out);
      if (first.empty()) first = bytes;
      // A plain truth test, because EXPECT_EQ would print both files into the message on a
      // mismatch.
      EXPECT_TRUE(bytes == first);
    }
  }
  ASSERT_EQ(Dem({dir_.Path("in-h1.tif"), dir_.Path("back.tif"), "--to", "orthometric", "--dir",
                 Grids(), "--threads", "4"})
                .status,
            0);
  const Read back = ReadDem(dir_.Path("back.tif"));
  // Steps of 37 lines and 11 columns check a sample spread over the whole raster.
  for (int row = 0; row < raster.height; row += 37) {
    for (int col = 0; col < raster.width; col += 11) {
      // Compared with the float that in.tif holds, not the double the function returns. For a
      // stored value of 400 the tolerance is 500 / 2^23, about 0.00006 m.
      const double original = static_cast<float>(raster.raw(col, row));
      // Two roundings to float, each within half a unit in the last place of
      // a value within |H| + 100 m (N is below 100 m here).
      EXPECT_NEAR(back.values[static_cast<std::size_t>(row) * raster.width + col], original,
                  std::ldexp(std::fabs(original) + 100.0, -23));
    }
  }
}

TEST_F(CliDem, CoarseModelAndUnansweredPixels) {
  DemRaster raster;  // half inside the grid (east to 16.5), half beyond
  // Centres lie at 14.25, 14.75 and so on: columns 0 to 4 reach 16.25, inside the grid, and column
  // 5 starts at 16.75, beyond it. Of 12 * 9 = 108 pixels, 45 are inside and 63 outside.
  const double t[6] = {14.0, 0.5, 0.0, 47.0, 0.0, -0.3};
  std::copy(t, t + 6, raster.transform);
  raster.hasNoData = false;
  WriteDem(dir_.Path("in.tif"), raster);
  ProgramRun run =
      Dem({dir_.Path("in.tif"), dir_.Path("a.tif"), "--to", "ellipsoidal", "--dir", Grids()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: the built-in model answered "), std::string::npos) << run.err;
  // Sources are listed together once more than one has answered, so OUT shows that part of it
  // rests on the built-in model.
  EXPECT_EQ(ReadDem(dir_.Path("a.tif")).grids, "alps.g1, built_in geo");
  run = Dem({dir_.Path("in.tif"), dir_.Path("b.tif"), "--to", "ellipsoidal", "--dir", Grids(),
             "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Without the built-in model the outer pixels have no answer. The run still succeeds; they
  // become no-data, as NaN, since the input declares no value of its own.
  run = Dem({dir_.Path("in.tif"), dir_.Path("c.tif"), "--to", "ellipsoidal", "--dir", Grids(),
             "--no-builtin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Read r = ReadDem(dir_.Path("c.tif"));
  ASSERT_TRUE(r.hasNoData);
  ASSERT_TRUE(std::isnan(r.noData));
  int unanswered = 0;
  for (int row = 0; row < raster.height; ++row) {
    for (int col = 0; col < raster.width; ++col) {
      double lon = 0.0, lat = 0.0;
      Centre(raster, col, row, lon, lat);
      const double v = r.values[static_cast<std::size_t>(row) * raster.width + col];
      // The condition works both ways: a pixel beyond 16.5 must be NaN, and one inside must not
      // be.
      EXPECT_EQ(std::isnan(v), lon > 16.5) << col << ", " << row;
      unanswered += std::isnan(v) ? 1 : 0;
    }
  }
  EXPECT_NE(run.out.find(std::to_string(unanswered) + " unanswered"), std::string::npos) << run.out;
}

TEST_F(CliDem, VerticalSystemIsDroppedAndCreationOptionsApply) {
  DemRaster raster;
  raster.compound = true;
  WriteDem(dir_.Path("in.tif"), raster);
  const ProgramRun run = Dem({dir_.Path("in.tif"), dir_.Path("out.tif"), "--to", "ellipsoidal",
                              "--dir", Grids(), "--co", "COMPRESS=LZW", "--co", "TILED=NO"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Read r = ReadDem(dir_.Path("out.tif"));
  // The input's vertical part describes EGM96 heights. Kept on ellipsoidal output, it would
  // misstate what the pixels hold.
  EXPECT_FALSE(r.compound) << r.wkt;
  EXPECT_NE(r.wkt.find("WGS 84"), std::string::npos) << r.wkt;
  GDALDatasetH dataset = GDALOpen(dir_.Path("out.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  // Asks the written file for its codec, so the option is checked by its effect and not by the
  // program's acceptance of it.
  const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
  EXPECT_STREQ(compression, "LZW");
  GDALClose(dataset);
}

// OUT holds every height as converted, whichever way the written file is
// checked: lossless GTiff options by its block table, COG and options that
// may change values by decoding it again; options that change values are
// refused, with nothing left.
TEST_F(CliDem, CreationOptionsThatChangeHeightsAreRefused) {
  DemRaster raster;
  raster.width = 70;  // more than one block of 16 x 16 either way, a NaN block left out
  raster.height = 40;
  raster.raw = [](int col, int row) {
    // Covers exactly the first 16 x 16 block with NaN. Elsewhere the steps of 13.27 and 7.31 give
    // values that use the float's full precision, so a lossy option is bound to change some of
    // them.
    return col < 16 && row < 16 ? std::nan("") : 400.0 + col * 13.27 - row * 7.31;
  };
  WriteDem(dir_.Path("in.tif"), raster);
  const ProgramRun plain =
      Dem({dir_.Path("in.tif"), dir_.Path("plain.tif"), "--to", "ellipsoidal", "--dir", Grids(),
           "--co", "BLOCKXSIZE=16", "--co", "BLOCKYSIZE=16"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<double> expected = ReadDem(dir_.Path("plain.tif")).values;
  GDALDatasetH written = GDALOpen(dir_.Path("plain.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(written, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(written, 1);
  // GDAL reports a block's place in the file under its column and row. No offset means the block
  // was left out, as block (0, 0) is; its neighbour in column 1 has data and an offset.
  EXPECT_EQ(GDALGetMetadataItem(band, "BLOCK_OFFSET_0_0", "TIFF"), nullptr);  // not stored
  EXPECT_NE(GDALGetMetadataItem(band, "BLOCK_OFFSET_1_0", "TIFF"), nullptr);
  GDALClose(written);
  struct Case {
    std::vector<std::string> options;
    const char* message;  // empty: converted
  };
  const std::vector<Case> cases = {
      {{"--co", "ZLEVEL=9", "--co", "PREDICTOR=3"}, ""},
      {{"--co", "COMPRESS=ZSTD", "--co", "TILED=NO"}, ""},
      {{"--format", "COG"}, ""},
      {{"--co", "NBITS=16"}, "does not hold the heights written to it"},
      {{"--co", "COMPRESS=LERC", "--co", "MAX_Z_ERROR=0.5"},
       "does not hold the heights written to it"},
  };
  // OUT gets a directory to itself, so the emptiness check also catches temporary files left
  // beside it.
  dir_.MakeDir("out");
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& word : c.options) joined += word + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> args = {dir_.Path("in.tif"),
                                     dir_.Path("out/out.tif"),
                                     "--to",
                                     "ellipsoidal",
                                     "--dir",
                                     Grids(),
                                     "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Dem(args);
    if (c.message[0] == '\0') {
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<double> got = ReadDem(dir_.Path("out/out.tif")).values;
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN is not equal to itself, so a pair of NaNs has to be accepted separately.
        ASSERT_TRUE(got[i] == expected[i] || (std::isnan(got[i]) && std::isnan(expected[i])))
            << i << ": " << got[i] << " " << expected[i];
      }
      // Removed so that the check at the end of the loop finds an empty directory after a success
      // too, and the next case starts clean.
      std::filesystem::remove(dir_.Path("out/out.tif"));
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("out")));
  }
}

// Each bad input is refused with a message, and nothing is left at OUT or
// beside it.
TEST_F(CliDem, BadInputsWriteNothing) {
  dir_.Write("text.tif", std::string("not a raster\n"));
  DemRaster plain;
  // Each raster here has one defect and is otherwise the default, so a refusal can only come from
  // that defect.
  plain.georeferenced = false;
  WriteDem(dir_.Path("plain.tif"), plain);
  DemRaster noSystem;
  noSystem.epsg = 0;
  WriteDem(dir_.Path("nosystem.tif"), noSystem);
  DemRaster complex;
  complex.type = GDT_CInt16;
  WriteDem(dir_.Path("complex.tif"), complex);
  WriteDem(dir_.Path("good.tif"), DemRaster{});
  dir_.MakeDir("out");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string out = dir_.Path("out/out.tif");
  const std::vector<Case> cases = {
      {{dir_.Path("text.tif"), out}, 1, "not a raster GDAL reads"},
      {{dir_.Path("missing.tif"), out}, 1, "not a raster GDAL reads"},
      {{dir_.Path("plain.tif"), out}, 1, "no georeferencing"},
      {{dir_.Path("nosystem.tif"), out}, 1, "no coordinate system"},
      {{dir_.Path("complex.tif"), out}, 1, "not heights"},
      {{dir_.Path("good.tif"), out, "--band", "2"}, 1, "has no band 2"},
      {{dir_.Path("good.tif"), dir_.Path("good.tif"), "--force"}, 1, ""},
      {{dir_.Path("good.tif"), out, "--to", "up"}, 2, "--to takes"},
      {{dir_.Path("good.tif"), dir_.Path("out/out.xyz1")}, 2, "--format"},
      {{dir_.Path("good.tif"), out, "--co", "NOVALUE"}, 2, "--co takes NAME=VALUE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // A case that does not test --to gets a valid one. Otherwise the missing option could be
    // refused before the defect the case is about.
    if (std::find(args.begin(), args.end(), "--to") == args.end()) {
      args.insert(args.end(), {"--to", "orthometric"});
    }
    args.insert(args.end(), {"--dir", Grids()});
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProgramRun run = Dem(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("out")));
  }
  // One case names good.tif as both input and output with --force. Its 12 * 9 = 108 pixels must
  // still be readable afterwards.
  EXPECT_EQ(ReadDem(dir_.Path("good.tif")).values.size(), 12u * 9u);  // IN as it was
}

}  // namespace
}  // namespace hovra

namespace hovra {
namespace {

// What IN says of its heights (its metadata, its coordinate system) or the
// user asserts decides whether the conversion is done already; OUT's
// coordinate system says what it holds; a format that cannot hold IN's
// georeferencing, an option that writes a second file and a raster off the
// Earth are refused. Every refusal leaves nothing.
TEST_F(CliDem, WhatInSaysDecidesAndOutSaysWhatItHolds) {
  struct Case {
    const char* name;
    std::function<void(DemRaster&)> input;
    std::vector<std::string> args;
    int status;
    // Read according to status: for 0 it is compared with SystemKind's answer for OUT, otherwise
    // it is looked for in the error text.
    const char* expected;  // OUT's kind of coordinate system, or the message
    const char* out = "out.tif";
  };
  const auto compound = [](DemRaster& s) { s.compound = true; };
  // EPSG:4979 is WGS 84 with ellipsoidal height as its third axis, so the system itself says which
  // heights the raster holds.
  const auto geographic3D = [](DemRaster& s) { s.epsg = 4979; };
  const auto plain = [](DemRaster&) {};
  const auto stated = [](const char* heights) {
    // The returned function keeps the pointer and not the text. It is called later, in the loop,
    // so the text has to live that long, as a string literal does.
    return [heights](DemRaster& s) { s.metadata = {{"HOVRA_HEIGHTS", heights}}; };
  };
  const auto utm = [](DemRaster& s) {
    s.epsg = 32632;
    const double t[6] = {480000.0, 5000.0, 0.0, 5150000.0, 0.0, -5000.0};
    std::copy(t, t + 6, s.transform);
  };
  // Takes a std::array because it can be captured by value; a plain array parameter would be only
  // a pointer to the caller's values.
  const auto transform = [](std::array<double, 6> t) {
    return [t](DemRaster& s) { std::copy(t.begin(), t.end(), s.transform); };
  };
  const std::vector<Case> cases = {
      {"compound to orthometric",
       compound,
       {"--to", "orthometric"},
       1,
       "already holds orthometric heights (its compound coordinate system's vertical part says "
       "so)"},
      {"compound to ellipsoidal", compound, {"--to", "ellipsoidal"}, 0, "geographic 3D"},
      {"compound, assumed ellipsoidal",
       compound,
       {"--to", "orthometric", "--assume-heights", "ellipsoidal"},
       0,
       "geographic"},
      {"geographic 3D to ellipsoidal",
       geographic3D,
       {"--to", "ellipsoidal"},
       1,
       "already holds ellipsoidal heights (its three-dimensional coordinate system says so)"},
      {"geographic 3D to orthometric", geographic3D, {"--to", "orthometric"}, 0, "geographic"},
      {"geographic 3D, assumed orthometric",
       geographic3D,
       {"--to", "ellipsoidal", "--assume-heights", "orthometric"},
       0,
       "geographic 3D"},
      {"metadata ellipsoidal to ellipsoidal",
       stated("ellipsoidal: h = H + N"),
       {"--to", "ellipsoidal"},
       1,
       "(its metadata HOVRA_HEIGHTS says so)"},
      {"metadata orthometric to ellipsoidal",
       stated("orthometric: H = h - N"),
       {"--to", "ellipsoidal"},
       0,
       "geographic 3D"},
      {"assumed what is asked for",
       plain,
       {"--to", "ellipsoidal", "--assume-heights", "ellipsoidal"},
       1,
       "already holds ellipsoidal heights (--assume-heights)"},
      {"geographic to ellipsoidal", plain, {"--to", "ellipsoidal"}, 0, "geographic 3D"},
      {"geographic to orthometric", plain, {"--to", "orthometric"}, 0, "geographic"},
      {"orthometric with a vertical system",
       plain,
       {"--to", "orthometric", "--vertical-crs", "5773"},
       0,
       "compound"},
      {"ellipsoidal with a vertical system",
       plain,
       {"--to", "ellipsoidal", "--vertical-crs", "5773"},
       1,
       "--vertical-crs is for orthometric"},
      {"a vertical system that is not one",
       plain,
       {"--to", "orthometric", "--vertical-crs", "4326"},
       1,
       "EPSG:4326 is not a vertical coordinate system"},
      {"projected to ellipsoidal", utm, {"--to", "ellipsoidal"}, 0, "projected"},
      {"projected to orthometric", utm, {"--to", "orthometric"}, 0, "projected"},
      {"projected as GTX",
       utm,
       {"--to", "ellipsoidal"},
       1,
       "holds only north-up longitude/latitude grids",
       "out.gtx"},
      {"south-up as GTX",
       transform({6.0, 0.25, 0.0, 45.5, 0.0, 0.2}),
       {"--to", "ellipsoidal"},
       1,
       "holds only north-up longitude/latitude grids",
       "out.gtx"},
      {"rotated as GTX",
       transform({6.0, 0.25, 0.05, 47.5, 0.03, -0.2}),
       {"--to", "ellipsoidal"},
       1,
       "holds only north-up longitude/latitude grids",
       "out.gtx"},
      {"a vertical system in GTX",
       plain,
       {"--to", "orthometric", "--vertical-crs", "5773"},
       1,
       "the GTX format holds no coordinate system",
       "out.gtx"},
      {"a world file",
       plain,
       {"--to", "ellipsoidal", "--co", "TFW=YES"},
       1,
       "--co TFW=YES: writes a second file beside OUT"},
      {"a world file by another name",
       plain,
       {"--to", "ellipsoidal", "--co", "worldfile=on"},
       1,
       "writes a second file beside OUT"},
      {"off the Earth",
       transform({1e300, 0.25, 0.0, 47.5, 0.0, -0.2}),
       {"--to", "ellipsoidal"},
       1,
       "none of its pixels lies on the Earth"},
      {"heights assumed as nothing",
       plain,
       {"--to", "ellipsoidal", "--assume-heights", "up"},
       2,
       "--assume-heights takes ellipsoidal or orthometric"},
      {"a vertical system that is no number",
       plain,
       {"--to", "orthometric", "--vertical-crs", "EGM96"},
       2,
       "--vertical-crs takes an EPSG code"},
  };
  dir_.MakeDir("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemRaster raster;
    c.input(raster);
    WriteDem(dir_.Path("in.tif"), raster);
    std::vector<std::string> args = {dir_.Path("in.tif"), dir_.Path(std::string("out/") + c.out)};
    // The case's words follow the two paths directly, so args[2] and args[3] are --to and its
    // value. The second run below relies on this, so each case that succeeds has to list --to
    // first.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--dir", Grids(), "--quiet", "--force"});
    const ProgramRun run = Dem(args);
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
      EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("out")));
      continue;
    }
    const Read r = ReadDem(dir_.Path(std::string("out/") + c.out));
    EXPECT_EQ(r.system, c.expected) << r.wkt;
    // OUT read as IN again is refused: the conversion is done.
    const ProgramRun again = Dem({dir_.Path(std::string("out/") + c.out), dir_.Path("again.tif"),
                                  args[2], args[3], "--dir", Grids(), "--quiet"});
    // A projected OUT has the same kind of system for both sorts of height, so there the refusal
    // needs another statement, such as the HOVRA_HEIGHTS metadata.
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("again.tif")));
    // The next refused case expects an empty directory, so a successful output must not remain.
    std::filesystem::remove(dir_.Path(std::string("out/") + c.out));
  }
}

// Beside the heights, OUT holds IN's metadata and band description, and
// no-data wherever a pixel has no height: IN's no-data, NaN in a raster
// that declares none, a pixel off the Earth, in the value the format's
// readers take (GTX: -88.8888), a no-data value kept as it is.
TEST_F(CliDem, NoDataAndMetadataReachOut) {
  struct Case {
    const char* name;
    std::function<void(DemRaster&)> input;
    const char* out;
    GDALDataType type;     // OUT's
    double noData;         // OUT's declared no-data value (NaN: NaN)
    int noDataPixels;      // pixels of OUT at its no-data value
    const char* reported;  // in the summary line
  };
  const auto nanPixel = [](DemRaster& s) {
    // With no declared value, NaN is the only mark of a missing height in this raster. It must
    // count as no-data, not as unanswered.
    s.hasNoData = false;
    s.raw = [](int col, int row) { return col == 1 && row == 1 ? std::nan("") : 400.0 + col; };
  };
  const auto beyondThePole = [](DemRaster& s) {  // rows 0 ... 3 lie north of 90 N
    s.hasNoData = false;
    // Row 3 has its centre at 92 - 3.5 * 0.5 = 90.25 and row 4 at 89.75, so four rows of 12
    // pixels, 48 in all, lie beyond the pole. They count as unanswered because the input does hold
    // heights there.
    const double t[6] = {6.0, 0.25, 0.0, 92.0, 0.0, -0.5};
    std::copy(t, t + 6, s.transform);
  };
  const auto withNoDataPixel = [](DemRaster& s) {
    s.raw = [](int col, int row) { return col == 2 && row == 3 ? -9999.0 : 400.0 + col; };
  };
  const auto wideNoData = [](DemRaster& s) {  // a no-data value Float32 would change
    s.type = GDT_Int32;
    // A float would round 2147483647 to 2147483648. To keep the declared value exact, OUT has to
    // be Float64 although the input holds integers.
    s.noData = 2147483647.0;
    s.raw = [](int col, int row) { return col == 2 && row == 3 ? 2147483647.0 : 400.0 + col; };
  };
  const std::vector<Case> cases = {
      {"NaN without a no-data value", nanPixel, "a.tif", GDT_Float32, std::nan(""), 1,
       "1 no-data, 0 unanswered"},
      {"pixels beyond the pole", beyondThePole, "b.tif", GDT_Float32, std::nan(""), 48,
       "0 no-data, 48 unanswered"},
      {"GTX's no-data value", withNoDataPixel, "c.gtx", GDT_Float32, -88.8888f, 1, "1 no-data"},
      {"a no-data value kept", wideNoData, "d.tif", GDT_Float64, 2147483647.0, 1, "1 no-data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemRaster raster;
    c.input(raster);
    WriteDem(dir_.Path("in.tif"), raster);
    const ProgramRun run = Dem({dir_.Path("in.tif"), dir_.Path(c.out), "--to", "orthometric",
                                "--dir", Grids(), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
    const Read r = ReadDem(dir_.Path(c.out));
    EXPECT_EQ(r.type, c.type);
    ASSERT_TRUE(r.hasNoData);
    if (std::isnan(c.noData)) {
      EXPECT_TRUE(std::isnan(r.noData)) << r.noData;
    } else {
      // In OUT's type: GTX declares the double nearest -88.8888.
      EXPECT_EQ(c.type == GDT_Float64 ? r.noData : static_cast<float>(r.noData), c.noData);
    }
    int noData = 0;
    for (const double v : r.values) {
      // For a Float32 OUT the expected value was itself a float before it was widened to double,
      // as the pixels were, so equality is exact. The count also fails if a real height falls on
      // the no-data value.
      noData += (std::isnan(c.noData) ? std::isnan(v) : v == c.noData) ? 1 : 0;
    }
    EXPECT_EQ(noData, c.noDataPixels);
  }

  DemRaster described;
  // One item is the user's and has to survive; the other is a grid list from an earlier
  // conversion, which has to be replaced by the grids used now.
  described.metadata = {{"SOURCE", "survey 7"}, {"HOVRA_GEOID_GRIDS", "stale"}};
  described.description = "terrain";
  WriteDem(dir_.Path("in.tif"), described);
  ASSERT_EQ(Dem({dir_.Path("in.tif"), dir_.Path("m.tif"), "--to", "ellipsoidal", "--dir", Grids(),
                 "--quiet"})
                .status,
            0);
  const Read r = ReadDem(dir_.Path("m.tif"));
  EXPECT_EQ(r.description, "terrain");
  EXPECT_NE(std::find(r.metadata.begin(), r.metadata.end(),
                      std::pair<std::string, std::string>("SOURCE", "survey 7")),
            r.metadata.end());
  EXPECT_EQ(r.grids, "alps.g1");
}

}  // namespace
}  // namespace hovra

namespace hovra {
namespace {

// A projected raster's pixel centres are interpolated between exact points
// of each run of a line: every position within twice the tolerance checked
// of the exact one, and every height within what that moves; with
// --exact-transform the output is the exact one.
TEST_F(CliDem, ProjectedPositionsAreApproximatedWithinTheBound) {
  struct Case {
    const char* name;
    int epsg;
    double transform[6];
  };
  const std::vector<Case> cases = {
      {"UTM 32 N, 30 m", 32632, {440000.0, 30.0, 0.0, 5160000.0, 0.0, -30.0}},
      {"UTM 32 N, 100 m, rotated", 32632, {300000.0, 100.0, 4.0, 5300000.0, 3.5, -100.0}},
      {"Lambert-93 (France), 250 m", 2154, {900000.0, 250.0, 0.0, 6500000.0, 0.0, -250.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(source, c.epsg), OGRERR_NONE);
    char* wkt = nullptr;
    OSRExportToWkt(source, &wkt);
    // Copied because GDAL allocated the text, which must be released with CPLFree.
    const std::string system = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(source);
    cli::PixelTransform t;
    std::copy(c.transform, c.transform + 6, t.begin());
    // Two locators are opened on the same system and transform and differ only in SetExact, so any
    // difference between their positions comes from the approximation.
    cli::PixelLocator approximate, exact;
    std::string error;
    ASSERT_TRUE(approximate.Open(system, t, error)) << error;
    ASSERT_TRUE(exact.Open(system, t, error)) << error;
    exact.SetExact(true);
    std::vector<std::int32_t> pixels(4000);
    for (std::size_t k = 0; k < pixels.size(); ++k) {
      // Skips one pixel after every seven: k = 6 gives 6, k = 7 gives 8 and k = 14 gives 16. The
      // last, k = 3999, gives 4570, so the locator has to cope with gaps and not only with
      // consecutive pixels.
      pixels[k] = static_cast<std::int32_t>(k + k / 7);  // a gap in every eighth
    }
    std::vector<double> lonA, latA, lonE, latE;
    double worst = 0.0;
    for (const std::int64_t line : {0, 77, 300}) {
      approximate.Locate(line, 100, pixels, lonA, latA);
      exact.Locate(line, 100, pixels, lonE, latE);
      for (std::size_t k = 0; k < pixels.size(); ++k) {
        // Keeps the largest difference in either coordinate over the three lines, so one bad pixel
        // is enough to fail the bound.
        worst = std::max({worst, std::fabs(lonA[k] - lonE[k]), std::fabs(latA[k] - latE[k])});
      }
    }
    EXPECT_LE(worst, 2 * cli::kApproximationTolerance);
    // If the two agreed everywhere, the bound above would hold without having tested the
    // approximation.
    EXPECT_GT(worst, 0.0);  // it did approximate
  }

  WriteDem(dir_.Path("utm.tif"), UtmRaster(2000, 40));
  for (const char* extra : {"", "--exact-transform"}) {
    std::vector<std::string> args = {dir_.Path("utm.tif"),
                                     dir_.Path(std::string("out") + extra + ".tif"),
                                     "--to",
                                     "ellipsoidal",
                                     "--dir",
                                     Grids()};
    if (extra[0] != '\0') args.push_back(extra);
    const ProgramRun run = Dem(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const Read a = ReadDem(dir_.Path("out.tif"));
  const Read e = ReadDem(dir_.Path("out--exact-transform.tif"));
  ASSERT_EQ(a.values.size(), e.values.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    worst = std::max(worst, std::fabs(a.values[i] - e.values[i]));
  }
  // The bound needs Float64 output. Near 400 m neighbouring floats are about 0.00003 apart, more
  // than the 0.00001 allowed here.
  EXPECT_LE(worst, 1e-5);
}

}  // namespace
}  // namespace hovra

namespace hovra {
namespace {

// A raster cut short inside its pixels opens but cannot be read: the message
// names the window that failed, and nothing is written, whether the first
// chunk fails (read before the others) or a later one (read while the
// helpers shift the one before).
TEST_F(CliDem, UnreadablePixelsAreNamedAndWriteNothing) {
  struct Case {
    const char* what;
    // Zero keeps the default raster of 12 x 9 pixels, which is read in one piece.
    int size;       // pixels across and lines down
    int cutAtLine;  // the file ends 4 bytes into this line's strip
    const char* threads;
    const char* message;
  };
  for (const Case& c : {
           Case{"the first chunk", 0, 0, "1", "reading 12 x 9 pixels at pixel 0, line 0 failed"},
           Case{"a later chunk, one thread", 1100, 1000, "1",
                "reading 1100 x 147 pixels at pixel 0, line 953 failed"},
           Case{"a later chunk, two threads", 1100, 1000, "2",
                "reading 1100 x 147 pixels at pixel 0, line 953 failed"},
       }) {
    SCOPED_TRACE(c.what);
    DemRaster raster;
    if (c.size > 0) {
      // Strips of one line, chunks of 953 lines.
      raster.width = raster.height = c.size;
      // With the smaller steps, 1100 pixels span 1.1 degrees, so the raster stays inside the grid
      // and only the damage can make the run fail.
      raster.transform[1] = 0.001;
      raster.transform[5] = -0.001;
    }
    WriteDem(dir_.Path("cut.tif"), raster);
    GDALDatasetH dataset = GDALOpen(dir_.Path("cut.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const std::string block = "BLOCK_OFFSET_0_" + std::to_string(c.cutAtLine);
    const char* offset = GDALGetMetadataItem(GDALGetRasterBand(dataset, 1), block.c_str(), "TIFF");
    ASSERT_NE(offset, nullptr);
    // The cut leaves the strips stored before this one whole, so the lines before it can still be
    // read. The number is taken before GDALClose because the text belongs to the dataset.
    const std::uintmax_t cut = std::stoull(offset) + 4;
    GDALClose(dataset);
    std::filesystem::resize_file(dir_.Path("cut.tif"), cut);
    dir_.MakeDir("out");
    const ProgramRun run = Dem({dir_.Path("cut.tif"), dir_.Path("out/out.tif"), "--to",
                                "orthometric", "--dir", Grids(), "--threads", c.threads});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // In the later cases the first chunk was read successfully before the failure, so this also
    // checks that a partly made output is removed.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("out")));
  }
}

}  // namespace
}  // namespace hovra
