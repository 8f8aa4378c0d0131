// hovra import of rasters that GDAL reads, run as a user runs it: EGM96
// turned by GDAL's own gdal_translate into GeoTIFF (both pixel conventions),
// netCDF, an ASCII grid and NRCan's BYN imports as the GTX itself does; NOAA
// NGS .bin and ISG files written here from their published layouts, south-up
// rasters, longitudes 0 ... 360 and a second band land their nodes where the
// files put them; bad files of each kind are refused with the file's name.
// (ISG, NGS .bin and BYN are read by the tool's own readers, which take
// precedence over GDAL's drivers for them.)
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "raster_fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;
constexpr const char* kEgm96 = "/usr/share/proj/egm96_15.gtx";

// The float grid an import wrote.
struct Imported {
  std::vector<unsigned char> bytes;
  std::int32_t Int(std::size_t at) const {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  float Float(std::size_t at) const {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  std::int32_t columns() const { return Int(64); }
  std::int32_t rows() const { return Int(68); }
  float lonOrigin() const { return Float(76); }
  float lonSpacing() const { return Float(80); }
  float latOrigin() const { return Float(84); }
  float latSpacing() const { return Float(88); }
  float Node(int col, int row) const {
    const std::size_t prefix = 4 * static_cast<std::size_t>(columns()) + 8;
    return Float(prefix + 4 * (static_cast<std::size_t>(row) * (columns() + 1) + col));
  }
};

ProgramRun Import(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"import"};
  words.insert(words.end(), args.begin(), args.end());
  return test::RunProgram(kCli, words);
}

bool HaveGdalTranslate() { return std::system("gdal_translate --version >/dev/null 2>&1") == 0; }

// Runs gdal_translate with `options` from `from` to `to`.
bool Translate(const std::string& options, const std::string& from, const std::string& to) {
  const std::string command =
      "gdal_translate -q " + options + " '" + from + "' '" + to + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(RasterImport, ConvertedEgm96ImportsAsTheGtxDoes) {
  if (!test::FileExists(kEgm96) || !HaveGdalTranslate()) {
    GTEST_SKIP() << "needs " << kEgm96 << " (proj-data) and gdal_translate (gdal-bin)";
  }
  TempDir dir;
  for (const std::vector<std::string>& region :
       {std::vector<std::string>{}, {"--region", "170", "-20", "-160", "10"}}) {
    std::vector<std::string> args = {kEgm96, dir.Path("gtx.grd"), "--force"};
    args.insert(args.end(), region.begin(), region.end());
    ASSERT_EQ(Import(args).status, 0);
    const std::vector<unsigned char> expected = test::ReadBytes(dir.Path("gtx.grd"));
    struct Format {
      const char* what;
      const char* file;
      const char* options;
    };
    for (const Format& f :
         {Format{"GeoTIFF, pixels as areas", "area.tif", ""},
          Format{"GeoTIFF, pixels as points", "point.tif", "-mo AREA_OR_POINT=Point"},
          Format{"netCDF", "egm.nc", "-of netCDF"},
          Format{"ASCII grid", "egm.asc", "-of AAIGrid -co SIGNIFICANT_DIGITS=9"}}) {
      SCOPED_TRACE(testing::Message() << f.what << (region.empty() ? ", whole grid" : ", region"));
      const std::string source = dir.Path(f.file);
      if (!test::FileExists(source)) {
        ASSERT_TRUE(Translate(f.options, kEgm96, source));
      }
      std::vector<std::string> raster = {source, dir.Path("raster.grd"), "--force"};
      raster.insert(raster.end(), region.begin(), region.end());
      const ProgramRun run = Import(raster);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(test::ReadBytes(dir.Path("raster.grd")) == expected);
    }
    // BYN keeps scaled integers: 0.001 m steps here.
    const std::string byn = dir.Path("egm.byn");
    if (!test::FileExists(byn)) {
      ASSERT_TRUE(
          Translate("-of BYN -ot Int32 -scale -1000 1000 -1000000 1000000 -a_scale 0.001 "
                    "-a_nodata -2147483648",
                    kEgm96, byn));
    }
    std::vector<std::string> bynArgs = {byn, dir.Path("byn.grd"), "--force"};
    bynArgs.insert(bynArgs.end(), region.begin(), region.end());
    ASSERT_EQ(Import(bynArgs).status, 0);
    const Imported gtx{expected};
    const Imported scaled{test::ReadBytes(dir.Path("byn.grd"))};
    ASSERT_EQ(scaled.columns(), gtx.columns());
    ASSERT_EQ(scaled.rows(), gtx.rows());
    EXPECT_EQ(std::memcmp(scaled.bytes.data(), gtx.bytes.data(), 96), 0);
    double worst = 0.0;
    for (int row = 0; row < gtx.rows(); ++row) {
      for (int col = 0; col < gtx.columns(); ++col) {
        worst = std::max(worst, std::fabs(double{scaled.Node(col, row)} - gtx.Node(col, row)));
      }
    }
    EXPECT_LE(worst, 0.0005 + 1e-5);
  }
}

// A height that tells nodes apart: 1 per row, 0.01 per column.
float Distinct(int col, int row) { return static_cast<float>(10.0 + row + 0.01 * col); }

void PutLe(std::vector<unsigned char>& out, const void* value, std::size_t size, bool big) {
  const auto* bytes = static_cast<const unsigned char*>(value);
  for (std::size_t i = 0; i < size; ++i) out.push_back(bytes[big ? size - 1 - i : i]);
}

// NOAA NGS .bin: south latitude, west longitude (0 ... 360), latitude and
// longitude spacings as float64, rows, columns and the kind 1 as int32, then
// float32 heights row by row from the south, in either byte order.
std::vector<unsigned char> NgsBin(double south, double west, double dlat, double dlon,
                                  std::int32_t rows, std::int32_t cols, bool bigEndian) {
  std::vector<unsigned char> out;
  const double header[] = {south, west, dlat, dlon};
  for (const double v : header) PutLe(out, &v, 8, bigEndian);
  const std::int32_t counts[] = {rows, cols, 1};
  for (const std::int32_t v : counts) PutLe(out, &v, 4, bigEndian);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const float v = Distinct(c, r);
      PutLe(out, &v, 4, bigEndian);
    }
  }
  return out;
}

// ISG 2.0 text: a header of keys between begin_of_head and end_of_head, then
// rows from the north, each from the west. The grid's limits are the edges of
// its cells, whose centres hold the values; `missing` marks one node with the
// no-data value.
std::string Isg(double south, double west, double dlat, double dlon, int rows, int cols,
                int missingCol, int missingRow) {
  char head[1400];
  std::snprintf(head, sizeof head,
                "begin_of_head ================================================\n"
                "model name     : TEST\n"
                "model year     : 2026\n"
                "model type     : gravimetric\n"
                "data type      : geoid\n"
                "data units     : meters\n"
                "data format    : grid\n"
                "data ordering  : N-to-S, W-to-E\n"
                "ref ellipsoid  : GRS80\n"
                "ref frame      : ITRF2014\n"
                "height datum   : \n"
                "tide system    : tide-free\n"
                "coord type     : geodetic\n"
                "coord units    : deg\n"
                "map projection : \n"
                "EPSG code      : \n"
                "lat min        = %f\n"
                "lat max        = %f\n"
                "lon min        = %f\n"
                "lon max        = %f\n"
                "delta lat      = %f\n"
                "delta lon      = %f\n"
                "nrows          = %d\n"
                "ncols          = %d\n"
                "nodata         = -9999.0000\n"
                "creation date  = 22/12/2026\n"
                "ISG format     = 2.0\n"
                "end_of_head ==================================================\n",
                south, south + rows * dlat, west, west + cols * dlon, dlat, dlon, rows, cols);
  std::string text = head;
  for (int r = rows - 1; r >= 0; --r) {
    for (int c = 0; c < cols; ++c) {
      char value[32];
      std::snprintf(value, sizeof value, " %.4f",
                    c == missingCol && r == missingRow ? -9999.0 : double{Distinct(c, r)});
      text += value;
    }
    text += "\n";
  }
  return text;
}

// A GeoTIFF written here through GDAL: `bands` bands of Distinct heights
// plus 100 per band, south-up or north-up, in `epsg`'s coordinates.
bool WriteTiff(const std::string& path, double west, double south, double spacing, int cols,
               int rows, bool southUp, int bands, int epsg = 4326) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH dataset = GDALCreate(driver, path.c_str(), cols, rows, bands, GDT_Float32, nullptr);
  if (dataset == nullptr) return false;
  // Lines from the south when south-up: the first line's corner is the
  // south-west one.
  double transform[6] = {west - spacing / 2, spacing, 0, 0, 0, 0};
  transform[3] = southUp ? south - spacing / 2 : south + (rows - 0.5) * spacing;
  transform[5] = southUp ? spacing : -spacing;
  GDALSetGeoTransform(dataset, transform);
  if (!test::SetCoordinateSystem(dataset, "EPSG:" + std::to_string(epsg))) {
    GDALClose(dataset);
    return false;
  }
  bool good = true;
  for (int b = 0; b < bands; ++b) {
    std::vector<float> line(static_cast<std::size_t>(cols));
    for (int l = 0; l < rows; ++l) {
      const int row = southUp ? l : rows - 1 - l;
      for (int c = 0; c < cols; ++c) line[c] = Distinct(c, row) + 100.0f * b;
      good = good && GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Write, 0, l, cols, 1,
                                  line.data(), cols, 1, GDT_Float32, 0, 0) == CE_None;
    }
  }
  GDALClose(dataset);
  return good;
}

// The import of `source` with `extra` options has the geometry given and
// every node's height is Distinct plus `plus`.
void ExpectNodes(const std::string& source, const std::vector<std::string>& extra, float lonOrigin,
                 float latOrigin, float lonSpacing, float latSpacing, int cols, int rows,
                 float plus) {
  TempDir out;
  std::vector<std::string> args = {source, out.Path("out.grd")};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProgramRun run = Import(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Imported grid{test::ReadBytes(out.Path("out.grd"))};
  ASSERT_EQ(grid.columns(), cols);
  ASSERT_EQ(grid.rows(), rows);
  EXPECT_EQ(grid.lonOrigin(), lonOrigin);
  EXPECT_EQ(grid.latOrigin(), latOrigin);
  EXPECT_EQ(grid.lonSpacing(), lonSpacing);
  EXPECT_EQ(grid.latSpacing(), latSpacing);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const float want =
          static_cast<float>(static_cast<double>(Distinct(col, row)) + static_cast<double>(plus));
      ASSERT_EQ(grid.Node(col, row), want) << col << " " << row;
    }
  }
}

TEST(RasterImport, NodesLandWhereTheFilePutsThem) {
  TempDir dir;
  // NOAA NGS .bin in both byte orders, longitudes given 0 ... 360.
  dir.Write("little.bin", NgsBin(30.0, 230.0, 0.5, 0.25, 5, 30, false));
  dir.Write("big.bin", NgsBin(30.0, 230.0, 0.5, 0.25, 5, 30, true));
  for (const char* name : {"little.bin", "big.bin"}) {
    SCOPED_TRACE(name);
    ExpectNodes(dir.Path(name), {}, -130.0f, 30.0f, 0.25f, 0.5f, 30, 5, 0.0f);
  }
  // ISG: limits at the cells' edges, values at their centres, rows from the
  // north.
  dir.Write("grid.isg", Isg(30.0, -130.0, 0.5, 0.25, 5, 30, -1, -1));
  {
    SCOPED_TRACE("ISG");
    ExpectNodes(dir.Path("grid.isg"), {}, -129.875f, 30.25f, 0.25f, 0.5f, 30, 5, 0.0f);
  }
  // GeoTIFF south-up and north-up give the same nodes; a second band, read
  // only when a band is named.
  ASSERT_TRUE(WriteTiff(dir.Path("south_up.tif"), 10.0, 40.0, 0.25, 24, 6, true, 1));
  ASSERT_TRUE(WriteTiff(dir.Path("north_up.tif"), 10.0, 40.0, 0.25, 24, 6, false, 2));
  for (const char* name : {"south_up.tif", "north_up.tif"}) {
    SCOPED_TRACE(name);
    ExpectNodes(dir.Path(name), {"--band", "1"}, 10.0f, 40.0f, 0.25f, 0.25f, 24, 6, 0.0f);
  }
  {
    SCOPED_TRACE("band 2");
    ExpectNodes(dir.Path("north_up.tif"), {"--band", "2"}, 10.0f, 40.0f, 0.25f, 0.25f, 24, 6,
                100.0f);
  }
}

TEST(RasterImport, NoDataNeedsAFill) {
  TempDir dir;
  dir.Write("hole.isg", Isg(30.0, -130.0, 0.5, 0.25, 5, 30, 3, 2));
  ProgramRun run = Import({dir.Path("hole.isg"), dir.Path("out.grd")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("has no height"), std::string::npos) << run.err;
  run = Import({dir.Path("hole.isg"), dir.Path("out.grd"), "--fill", "7.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Imported grid{test::ReadBytes(dir.Path("out.grd"))};
  EXPECT_EQ(grid.Node(3, 2), 7.5f);
  EXPECT_EQ(grid.Node(4, 2), Distinct(4, 2));
}

// A north-up GeoTIFF of one band of `type` from 10 E, 40 N in 0.25-degree
// steps, whose node (col, row), row 0 the southern one, stores
// `stored(col, row)`, with the band's no-data value, scale and offset.
bool WriteBandTiff(const std::string& path, int cols, int rows, GDALDataType type, double noData,
                   double scale, double offset, const std::function<double(int, int)>& stored) {
  GDALAllRegister();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, rows, 1, type, nullptr);
  if (dataset == nullptr) return false;
  double transform[6] = {10.0 - 0.125, 0.25, 0, 40.0 + (rows - 0.5) * 0.25, 0, -0.25};
  GDALSetGeoTransform(dataset, transform);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, noData);
  GDALSetRasterScale(band, scale);
  GDALSetRasterOffset(band, offset);
  std::vector<double> line(static_cast<std::size_t>(cols));
  bool good = true;
  for (int l = 0; l < rows; ++l) {
    for (int c = 0; c < cols; ++c) line[c] = stored(c, rows - 1 - l);
    good = good && GDALRasterIO(band, GF_Write, 0, l, cols, 1, line.data(), cols, 1, GDT_Float64, 0,
                                0) == CE_None;
  }
  GDALClose(dataset);
  return good;
}

// A band's no-data value is its stored value, before scale and offset:
// Int16 values 0.5 m apart from -10 m, no-data 0. A stored 20 is a height of
// exactly 0 m (kept, as the 1e-9 m that stands for it) and a stored 0 is no
// height, whatever --fill gives.
TEST(RasterImport, NoDataIsTheStoredValueBeforeScaleAndOffset) {
  TempDir dir;
  constexpr int kCols = 24, kRows = 6;
  const auto stored = [](int col, int row) {
    return col == 3 && row == 2 ? 0.0 : 20.0 + col + 2 * row;
  };
  const std::string tif = dir.Path("scaled.tif");
  ASSERT_TRUE(WriteBandTiff(tif, kCols, kRows, GDT_Int16, 0.0, 0.5, -10.0, stored));

  ProgramRun run = Import({tif, dir.Path("out.grd")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("node at longitude 10.75, latitude 40.5 has no height;"),
            std::string::npos)
      << run.err;
  run = Import({tif, dir.Path("out.grd"), "--fill", "99"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Imported grid{test::ReadBytes(dir.Path("out.grd"))};
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      SCOPED_TRACE(testing::Message() << "node " << col << ", " << row);
      const double v = stored(col, row);
      const float expected = v == 0.0    ? 99.0f
                             : v == 20.0 ? 1e-9f
                                         : static_cast<float>(0.5 * (v - 20));
      EXPECT_EQ(grid.Node(col, row), expected);
    }
  }
}

// Headers that claim more lines than the file holds: an ASCII grid of 30
// lines with 5, and an ISG of 5000 rows with 5, both north-up, whose
// southern row the import needs first. Each fails at once: the ASCII grid
// at the first missing line, as gdal_translate does, rather than in time
// that doubles with each missing line (status 124 is the timeout); the ISG
// file, read by the tool itself, before any row.
TEST(RasterImport, AHeaderClaimingMoreLinesFailsAtOnce) {
  TempDir dir;
  std::string ascii = "ncols 30\nnrows 30\nxllcorner 20\nyllcorner 40\ncellsize 0.1\n";
  for (int l = 0; l < 5; ++l) {
    for (int c = 0; c < 30; ++c) ascii += std::to_string(Distinct(c, l)) + " ";
    ascii += "\n";
  }
  dir.Write("lying.asc", ascii);
  const std::string isg = Isg(30.0, -130.0, 0.01, 0.25, 5000, 30, -1, -1);
  std::size_t end = isg.find("end_of_head");
  for (int l = 0; l <= 5; ++l) end = isg.find('\n', end) + 1;
  dir.Write("lying.isg", isg.substr(0, end));
  // Whole, and a region in the south, whose lines lie past the missing ones.
  const std::vector<std::vector<std::string>> cases = {
      {"lying.asc"},
      {"lying.asc", "--region", "21", "40.5", "22", "41"},
      {"lying.isg"},
      {"lying.isg", "--region", "-129", "31", "-126", "32"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c.size());
    std::vector<std::string> args = {"20", kCli, "import", dir.Path(c[0]), dir.Path("out.grd")};
    args.insert(args.end(), c.begin() + 1, c.end());
    const ProgramRun run = test::RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(run.status, 1) << run.err;
    const bool ownReader = c[0] == "lying.isg";
    EXPECT_NE(
        run.err.find(ownReader ? "more than the file's length can hold" : "read failed (GDAL: "),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
  }
}

// Float64 values that float cannot hold: GDAL's usual no-data value
// -DBL_MAX marks nodes without a height, a height beyond float's range reads
// as none, and one just above FLT_MAX rounds to it as IEEE rounds.
TEST(RasterImport, DoublesBeyondFloatReadAsIEEERoundsThem) {
  TempDir dir;
  constexpr int kCols = 24, kRows = 6;
  const double justAbove = static_cast<double>(FLT_MAX) + 0x1p102;
  const auto value = [&](int col, int row) {
    if (col == 3 && row == 2) return -DBL_MAX;
    if (col == 5 && row == 4) return 1e300;
    if (col == 6 && row == 4) return justAbove;
    return double{Distinct(col, row)};
  };
  const std::string tif = dir.Path("wide.tif");
  ASSERT_TRUE(WriteBandTiff(tif, kCols, kRows, GDT_Float64, -DBL_MAX, 1.0, 0.0, value));

  ProgramRun run = Import({tif, dir.Path("out.grd")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("has no height"), std::string::npos) << run.err;
  run = Import({tif, dir.Path("out.grd"), "--fill", "7.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Imported grid{test::ReadBytes(dir.Path("out.grd"))};
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      SCOPED_TRACE(testing::Message() << "node " << col << ", " << row);
      const double v = value(col, row);
      const float expected = v == -DBL_MAX || v == 1e300 ? 7.5f
                             : v == justAbove            ? FLT_MAX
                                                         : static_cast<float>(v);
      EXPECT_EQ(grid.Node(col, row), expected);
    }
  }
}

TEST(RasterImport, BadFilesAreRefusedWithTheirName) {
  TempDir dir;
  std::vector<unsigned char> shortBin = NgsBin(30.0, 230.0, 0.5, 0.25, 5, 30, false);
  shortBin.resize(shortBin.size() - 10);
  dir.Write("short.bin", shortBin);
  dir.Write("garbage.tif", std::string("not a raster at all"));
  std::string badIsg = Isg(30.0, -130.0, 0.5, 0.25, 5, 30, -1, -1);
  badIsg.replace(badIsg.find("nrows          = 5"), 18, "nrows          = 9");
  dir.Write("bad.isg", badIsg);
  ASSERT_TRUE(WriteTiff(dir.Path("mercator.tif"), 1e6, 4e6, 1000.0, 24, 6, false, 1, 3857));
  ASSERT_TRUE(WriteTiff(dir.Path("one_band.tif"), 10.0, 40.0, 0.25, 24, 6, false, 1));
  // Pixel sizes that are no spacing once rounded to float: zero, or below
  // float's normal range.
  ASSERT_TRUE(WriteTiff(dir.Path("zero.tif"), 10.0, 40.0, 0.0, 24, 6, false, 1));
  ASSERT_TRUE(WriteTiff(dir.Path("tiny.tif"), 10.0, 40.0, 1e-300, 24, 6, false, 1));
  ASSERT_TRUE(WriteTiff(dir.Path("least.tif"), 10.0, 40.0, 5e-324, 24, 6, false, 1));
  ASSERT_TRUE(WriteTiff(dir.Path("subnormal.tif"), 10.0, 40.0, 1e-46, 24, 6, false, 1));
  struct Case {
    const char* file;
    std::vector<std::string> extra;
    const char* message;
  };
  const Case cases[] = {
      {"short.bin", {}, "short.bin: NGS file: 634 bytes, but its header calls for 644"},
      {"garbage.tif", {}, "garbage.tif: not a raster that GDAL reads"},
      {"bad.isg", {}, "bad.isg: ISG file: nrows = 9 contradicts lat min, lat max and delta lat"},
      {"mercator.tif", {}, "not longitude and latitude in degrees"},
      {"one_band.tif", {"--band", "2"}, "has 1 band(s), not band 2"},
      {"missing.tif", {}, "missing.tif: cannot be opened for reading"},
      {"zero.tif", {}, "spacings 0 (latitude) and 0 (longitude) degrees; each must be positive"},
      {"tiny.tif", {}, "spacings 1e-300 (latitude) and 1e-300 (longitude)"},
      {"least.tif", {}, "spacings 4.94066e-324 (latitude) and 4.94066e-324 (longitude)"},
      {"subnormal.tif", {}, "spacings 1e-46 (latitude) and 1e-46 (longitude)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {dir.Path(c.file), dir.Path("out.grd")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = Import(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
  }
}

// What a raster written here says of its values: one band (or several) of
// Distinct heights, each band with `description` and `unit`, the dataset's
// TYPE metadata when given, in `driver`'s format.
struct BandSays {
  const char* driver = "GTiff";
  int bands = 1;
  const char* description = "";
  const char* unit = "";
  const char* type = nullptr;
};

bool WriteSaying(const std::string& path, const BandSays& says) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName(says.driver);
  if (driver == nullptr) return false;
  constexpr int kCols = 24, kRows = 6;
  GDALDatasetH dataset =
      GDALCreate(driver, path.c_str(), kCols, kRows, says.bands, GDT_Float32, nullptr);
  if (dataset == nullptr) return false;
  double transform[6] = {9.875, 0.25, 0, 41.375, 0, -0.25};
  GDALSetGeoTransform(dataset, transform);
  if (!test::SetCoordinateSystem(dataset, "EPSG:4326")) {
    GDALClose(dataset);
    return false;
  }
  if (says.type != nullptr) GDALSetMetadataItem(dataset, "TYPE", says.type, nullptr);
  bool good = true;
  for (int b = 1; b <= says.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(dataset, b);
    GDALSetDescription(band, says.description);
    GDALSetRasterUnitType(band, says.unit);
    std::vector<float> line(kCols);
    for (int l = 0; l < kRows; ++l) {
      for (int c = 0; c < kCols; ++c) line[c] = Distinct(c, kRows - 1 - l);
      good = good && GDALRasterIO(band, GF_Write, 0, l, kCols, 1, line.data(), kCols, 1,
                                  GDT_Float32, 0, 0) == CE_None;
    }
  }
  GDALClose(dataset);
  return good;
}

// Rasters that hold no geoid heights are refused, naming what they are;
// heights in other units of length are converted to metres, or read in the
// unit --units gives.
TEST(RasterImport, OnlyGeoidHeightsAndTheirUnits) {
  struct Case {
    const char* name;
    BandSays says;
    std::vector<std::string> extra;
    std::string refusal;  // part of the message, or "" when imported
    double metres;        // metres in the unit the heights are read in
  };
  const double usFoot = 1200.0 / 3937.0;
  const std::vector<Case> cases = {
      {"an NTv2-like raster of four bands",
       {"GTiff", 4, "Latitude Offset (arc seconds)", "", nullptr},
       {},
       "has 4 bands (band 1: \"Latitude Offset (arc seconds)\"",
       0},
      {"a named band of several is read",
       {"GTiff", 2, "geoid", "m", nullptr},
       {"--band", "2"},
       "",
       1.0},
      {"a horizontal offset grid",
       {"GTiff", 1, "", "", "HORIZONTAL_OFFSET"},
       {},
       "is a PROJ grid of TYPE HORIZONTAL_OFFSET, a horizontal datum shift",
       0},
      {"an offset between vertical datums",
       {"GTiff", 1, "", "", "VERTICAL_OFFSET_VERTICAL_TO_VERTICAL"},
       {},
       "TYPE VERTICAL_OFFSET_VERTICAL_TO_VERTICAL, an offset between two vertical datums",
       0},
      {"a velocity grid",
       {"GTiff", 1, "", "", "VELOCITY"},
       {},
       "TYPE VELOCITY, a velocity grid",
       0},
      {"a geoid model",
       {"GTiff", 1, "geoid_undulation", "metre", "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL"},
       {},
       "",
       1.0},
      {"a band of offsets",
       {"GTiff", 1, "vertical offset", "", nullptr},
       {},
       "band 1 (\"vertical offset\") holds offsets, not geoid heights",
       0},
      {"a band of angles",
       {"GTiff", 1, "", "arc-second", nullptr},
       {},
       "holds angles, not geoid heights",
       0},
      {"a band of velocities",
       {"GTiff", 1, "east velocity", "mm/yr", nullptr},
       {},
       "holds velocities",
       0},
      {"a degree of a model is no angle",
       {"GTiff", 1, "complete to degree 2190", "", nullptr},
       {},
       "",
       1.0},
      {"a unit of no length",
       {"GTiff", 1, "", "furlong", nullptr},
       {},
       "its heights are in \"furlong\", not metres, cm, mm, ft or US survey ft",
       0},
      {"centimetres", {"GTiff", 1, "", "cm", nullptr}, {}, "", 0.01},
      {"millimetres", {"GTiff", 1, "", "millimetres", nullptr}, {}, "", 0.001},
      {"feet", {"GTiff", 1, "", "ft", nullptr}, {}, "", 0.3048},
      {"US survey feet", {"GTiff", 1, "", "US survey foot", nullptr}, {}, "", usFoot},
      {"--units in place of the file's",
       {"GTiff", 1, "", "cm", nullptr},
       {"--units", "metres"},
       "",
       1.0},
      {"--units where the file says none",
       {"GTiff", 1, "", "", nullptr},
       {"--units", "us-ft"},
       "",
       usFoot},
      {"--units in place of a unit of no length",
       {"GTiff", 1, "", "furlong", nullptr},
       {"--units", "mm"},
       "",
       0.001},
      {"netCDF in centimetres", {"netCDF", 1, "", "cm", nullptr}, {}, "", 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source =
        dir.Path(std::string("source.") + (std::string(c.says.driver) == "netCDF" ? "nc" : "tif"));
    ASSERT_TRUE(WriteSaying(source, c.says));
    std::vector<std::string> args = {source, dir.Path("out.grd")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = Import(args);
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
      EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("units:") != std::string::npos, c.metres != 1.0) << run.out;
    const Imported grid{test::ReadBytes(dir.Path("out.grd"))};
    ASSERT_EQ(grid.columns(), 24);
    for (const auto& [col, row] : {std::pair{0, 0}, std::pair{23, 5}, std::pair{7, 2}}) {
      EXPECT_EQ(grid.Node(col, row), static_cast<float>(Distinct(col, row) * c.metres))
          << col << " " << row;
    }
  }
}

}  // namespace
}  // namespace hovra
