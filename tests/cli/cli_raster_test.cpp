// The command line's GDAL side, run as a user runs it: `hovra export` writes
// every node as the library reads it into rasters that GDAL reads back, and
// `hovra grids --map` colours each pixel after the grid that answers there.
#include <fcntl.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/map/coverage_map.h"
#include "cli/map/glyphs.h"
#include "cli/raster/output_formats.h"
#include "cli/raster/raster_file.h"
#include "cli/staging/staged_output.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/zoned_reader.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/platform.h"
#include "support/grid_writer.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;

struct Raster {
  int width = 0, height = 0;
  double transform[6] = {};
  double noData = 0.0;
  std::vector<float> values;
};

Raster ReadRaster(const std::string& path) {
  GDALAllRegister();
  Raster r;
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(dataset, nullptr) << path;
  if (dataset == nullptr) return r;
  r.width = GDALGetRasterXSize(dataset);
  r.height = GDALGetRasterYSize(dataset);
  GDALGetGeoTransform(dataset, r.transform);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  r.noData = GDALGetRasterNoDataValue(band, nullptr);
  r.values.resize(static_cast<std::size_t>(r.width) * r.height);
  EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                         GDT_Float32, 0, 0),
            CE_None);
  GDALClose(dataset);
  return r;
}

// A grid with a missing node, a zone without a finite base and a row that
// crosses the 180-degree meridian.
test::ZonedGrid ExportedGrid() {
  test::ZonedGrid grid;
  grid.geometry = {30, 12, 170.0f, 0.5f, -3.0f, 0.5f};
  grid.bases = {10.0f, std::nanf(""), 12.0f, 13.0f};
  for (int row = 0; row < 12; ++row) {
    for (int col = 0; col <= 30; ++col) {
      grid.Cell(col, row) = static_cast<std::int16_t>(col * 301 - row * 97);
    }
  }
  grid.Cell(4, 2) = kNoValueCode;
  return grid;
}

TEST(CliExport, WritesEveryNodeAsTheLibraryReadsIt) {
  TempDir dir;
  const test::ZonedGrid grid = ExportedGrid();
  dir.Write("grid.g1", test::ZonedGridBytes(grid));
  CatalogueRecord record;
  record.header = DecodeGridHeader(test::ZonedGridBytes(grid).data() + kHeaderOffset);
  record.zoneCount = 4;
  const os::Handle file = os::OpenForReading(dir.Path("grid.g1").c_str());
  ASSERT_GE(file, 0);
  // The format named, or chosen by OUT's extension.
  struct Case {
    const char* out;
    std::vector<std::string> format;
    const char* report;
  };
  for (const Case& c :
       {Case{"named.gtx", {"--format", "gtx"}, "as GTX"},
        Case{"named.img", {"--format", "GTiff"}, "as GTiff"}, Case{"chosen.gtx", {}, "as GTX"},
        Case{"chosen.TIF", {}, "as GTiff"}, Case{"chosen.tiff", {}, "as GTiff"}}) {
    SCOPED_TRACE(c.out);
    const std::string out = dir.Path(c.out);
    std::vector<std::string> args = {"export", dir.Path("grid.g1"), out};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const ProgramRun run = test::RunProgram(kCli, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("30 x 12 nodes " + std::string(c.report)), std::string::npos) << run.out;
    const Raster r = ReadRaster(out);
    ASSERT_EQ(r.width, 30);
    ASSERT_EQ(r.height, 12);
    // Pixel centres on the nodes, lines from the north.
    EXPECT_NEAR(r.transform[0] + r.transform[1] / 2, 170.0, 1e-9);
    EXPECT_NEAR(r.transform[1], 0.5, 1e-12);
    EXPECT_NEAR(r.transform[3] + r.transform[5] / 2, -3.0 + 11 * 0.5, 1e-9);
    EXPECT_NEAR(r.transform[5], -0.5, 1e-12);
    EXPECT_EQ(static_cast<float>(r.noData), -88.8888f);
    int missing = 0;
    for (int row = 0; row < 12; ++row) {
      for (int col = 0; col < 30; ++col) {
        const float node = ReadNodeHt(file, record, col, row);
        const float got = r.values[static_cast<std::size_t>((11 - row) * 30 + col)];
        if (node == kNoValue) {
          EXPECT_EQ(got, -88.8888f) << col << " " << row;
          ++missing;
        } else {
          EXPECT_EQ(got, node) << col << " " << row;
        }
      }
    }
    EXPECT_GT(missing, 1);  // the missing node, and the zone without a finite base
  }
  os::Close(file);
}

// A grid around the whole Earth from origin 0 to 360 with a closing column,
// as other tools write them, exported as GTX and GeoTIFF: PROJ (cct
// +proj=vgridshift) and GDAL read every node at its place west and east of
// 0, where `hovra height` answers from the source grid.
TEST(CliExport, AGlobalGridReadsInPeersAtItsNodes) {
  TempDir dir;
  dir.MakeDir("grids");
  const test::FixtureGeometry geometry{361, 181, 0.0f, 1.0f, -90.0f, 1.0f};
  // Neighbouring columns differ by tenths of a metre or more.
  dir.Write("grids/global.g1",
            test::ZonedGridBytes(test::SingleZoneGrid(geometry, 20.0f, [](int col, int row) {
              return static_cast<std::int16_t>((col % 360) * 7919 % 20000 - 10000 + row * 3);
            })));
  const std::vector<std::pair<double, double>> nodes = {
      {-179.0, 20.0}, {-170.0, 20.0}, {-10.0, 20.0}, {-1.0, -35.0},
      {1.0, -35.0},   {10.0, 20.0},   {170.0, 20.0}, {179.0, 20.0}};
  std::string positions;
  for (const auto& [lon, lat] : nodes) {
    positions += std::to_string(lon) + " " + std::to_string(lat) + "\n";
  }
  const ProgramRun source = test::RunProgram(
      kCli, {"height", "--dir", dir.Path("grids"), "--decimals", "exact"}, positions);
  ASSERT_EQ(source.status, 0) << source.err;
  std::vector<double> expected;
  for (std::size_t at = 0; at < source.out.size();) {
    const std::size_t end = source.out.find('\n', at);
    const std::string line = source.out.substr(at, end - at);
    const std::size_t second = line.find('\t', line.find('\t') + 1);
    expected.push_back(std::stod(line.substr(second + 1)));
    at = end + 1;
  }
  ASSERT_EQ(expected.size(), nodes.size()) << source.out;
  const bool haveCct = std::system("command -v cct >/dev/null 2>&1") == 0;
  if (!haveCct) std::printf("cct (proj-bin) is missing: PROJ's reading is left out\n");
  for (const char* out : {"global.gtx", "global.tif"}) {
    SCOPED_TRACE(out);
    const ProgramRun run =
        test::RunProgram(kCli, {"export", dir.Path("grids/global.g1"), dir.Path(out)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Raster r = ReadRaster(dir.Path(out));
    EXPECT_EQ(r.transform[0] + r.transform[1] / 2, -180.0);
    std::string cctInput;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto [lon, lat] = nodes[i];
      SCOPED_TRACE(std::to_string(lon) + " " + std::to_string(lat));
      const int pixel = static_cast<int>(std::floor((lon - r.transform[0]) / r.transform[1]));
      const int line = static_cast<int>(std::floor((lat - r.transform[3]) / r.transform[5]));
      EXPECT_NEAR(r.values[static_cast<std::size_t>(line) * r.width + pixel], expected[i], 1e-4);
      cctInput += std::to_string(lon) + " " + std::to_string(lat) + " 0 0\n";
    }
    if (!haveCct) continue;
    dir.Write("cct.txt", cctInput);
    const ProgramRun cct =
        test::RunProgram("/bin/sh", {"-c", "cct -d 6 +proj=vgridshift +grids=" + dir.Path(out) +
                                               " +multiplier=1 < " + dir.Path("cct.txt")});
    ASSERT_EQ(cct.status, 0) << cct.err;
    std::istringstream lines(cct.out);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(std::to_string(nodes[i].first) + " " + std::to_string(nodes[i].second));
      double x = 0.0, y = 0.0, z = 0.0, t = 0.0;
      ASSERT_TRUE(lines >> x >> y >> z >> t) << cct.out << cct.err;
      EXPECT_NEAR(z, expected[i], 1e-4);
    }
  }
}

// The manual's table of output formats says what the format table holds:
// a line for each row, with its extensions, its commands and its default
// creation options.
TEST(OutputFormats, TheManualSaysWhatEachRowHolds) {
  std::ifstream in(HOVRA_FORMATS_DOC);
  ASSERT_TRUE(in.good());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const cli::OutputFormat& format : cli::OutputFormats()) {
    SCOPED_TRACE(format.driver);
    const std::string start = std::string("| ") + format.driver + " |";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(start, 0) == 0 && l.find("default") == std::string::npos;
    });
    ASSERT_NE(line, lines.end());
    for (const char* extension : format.extensions) {
      if (extension == nullptr) continue;
      EXPECT_NE(line->find(std::string("`") + extension + "`"), std::string::npos) << *line;
    }
    const bool byExport = (format.commands & cli::kWrittenByExport) != 0;
    const bool byDem = (format.commands & cli::kWrittenByDem) != 0;
    const std::string commands = byExport && byDem ? "| export, dem |"
                                 : byDem           ? "| dem |"
                                                   : "| export |";
    EXPECT_NE(line->find(commands), std::string::npos) << *line;
    const std::string options = format.creationOptions;
    EXPECT_NE(line->find(options.empty() ? "| none |" : "| `" + options + "` |"), std::string::npos)
        << *line;
    EXPECT_EQ(line->find("--format") != std::string::npos, !format.chosenByExtension) << *line;
    EXPECT_EQ(line->find("as a copy") != std::string::npos, format.writtenByCopy) << *line;
  }
}

// Whether `dir` holds exactly the entries `names`.
void ExpectEntries(const std::string& dir, std::vector<std::string> names) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(found, names);
}

TEST(CliExport, RefusesWhatItCannotExport) {
  TempDir dir;
  std::vector<unsigned char> bytes = test::ZonedGridBytes(ExportedGrid());
  dir.Write("grid.g1", bytes);
  bytes.resize(bytes.size() - 2);
  dir.Write("short.g1", bytes);
  dir.Write("exists.gtx", std::string("x"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string grid = dir.Path("grid.g1");
  std::vector<Case> cases = {
      {{"export", grid}, 2, "expected GRID and OUT"},
      {{"export", dir.Path("missing.g1"), dir.Path("a.gtx")}, 1, "cannot be opened"},
      {{"export", dir.Path("short.g1"), dir.Path("a.gtx")}, 1, "its header and zone count call"},
      {{"export", grid, dir.Path("exists.gtx")}, 1, "exists"},
      {{"export", grid, dir.Path("a.xyz"), "--format", "NoSuch"},
       2,
       "'NoSuch' is not a format export writes (formats: GTX (.gtx), GTiff (.tif, .tiff))"},
      // The format follows the extension; one that names no format is a
      // usage error, GTX only for .gtx.
      {{"export", grid, dir.Path("a.png")},
       2,
       "a.png: its extension names no format export writes; give one of GTX (.gtx), GTiff"},
      {{"export", grid, dir.Path("a")}, 2, "its extension names no format"},
      {{"export", grid, dir.Path("a.tif"), "--format", "GTX"},
       2,
       "the GTX format writes only names with its extension"},
  };
  // Formats that do not hold float32 heights in one file are not offered:
  // bytes (PNG ... MBTiles), a dataset in memory or pointing at one (MEM,
  // VRT), data or sidecar files beside OUT (ILWIS ... NWT_GRD, ZMap), scaled
  // integers (BYN), and formats that refuse an existing file (GPKG ...).
  for (const char* format : {"PNG",  "JPEG",  "GIF",  "PDF",        "CALS", "MBTiles", "MEM",
                             "VRT",  "ILWIS", "ERS",  "MRF",        "BT",   "SIGDEM",  "NWT_GRD",
                             "ZMap", "BYN",   "GPKG", "Rasterlite", "Zarr", "netCDF",  "AAIGrid"}) {
    cases.push_back({{"export", grid, dir.Path("a.tif"), "--format", format},
                     2,
                     "is not a format export writes"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun run = test::RunProgram(kCli, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(test::ReadBytes(dir.Path("exists.gtx")), std::vector<unsigned char>{'x'});
  ExpectEntries(dir.path(), {"grid.g1", "short.g1", "exists.gtx"});
}

TEST(CliExport, SweepsTheLeftoversOfItsOut) {
  // A staging file of OUT's that no run holds is removed; one held by a
  // live run stays, whatever pid their names give.
  TempDir dir;
  dir.Write("grid.g1", test::ZonedGridBytes(ExportedGrid()));
  const std::string left = cli::StagingFileName("out.gtx", 4000000000u, 1);
  const std::string held = cli::StagingFileName("out.gtx", 4000000000u, 2);
  dir.Write(left, std::string("cut short"));
  dir.Write(held, std::string("in progress"));
  const int fd = open(dir.Path(held).c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
  const ProgramRun run =
      test::RunProgram(kCli, {"export", dir.Path("grid.g1"), dir.Path("out.gtx")});
  close(fd);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("hovra export: removed " + dir.Path(left) +
                         ", left by process 4000000000, which no longer holds it"),
            std::string::npos)
      << run.err;
  ExpectEntries(dir.path(), {"grid.g1", "out.gtx", held});
}

// A file system too small for OUT, and one that is read-only: the message
// names OUT and says why, and nothing is left there.
TEST(CliExport, AFileSystemThatRefusesOutSaysWhy) {
  TempDir dir;
  dir.Write("grid.g1", test::ZonedGridBytes(ExportedGrid()));
  const test::SmallTmpfs scratch(dir.Path("scratch"), 64 * 1024);
  if (!scratch.mounted()) GTEST_SKIP() << scratch.why();
  // A 256 x 256 grid fills more than the 64 KiB file system holds.
  test::ZonedGrid big;
  big.geometry = {256, 256, 0.0f, 0.01f, 40.0f, 0.01f};
  big.bases = {1.0f};
  for (int row = 0; row < 256; ++row) {
    for (int col = 0; col <= 256; ++col) {
      big.Cell(col, row) = static_cast<std::int16_t>((col * 7919 + row * 104729) % 30000);
    }
  }
  dir.Write("big.g1", test::ZonedGridBytes(big));
  for (const char* out : {"full.gtx", "full.tif"}) {
    SCOPED_TRACE(out);
    const ProgramRun run =
        test::RunProgram(kCli, {"export", dir.Path("big.g1"), dir.Path("scratch") + "/" + out});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(std::string(out) + ": cannot be written (No space left on device)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(".hovra-"), std::string::npos) << "names the staging file: " << run.err;
    ExpectEntries(dir.Path("scratch"), {});
  }
  test::SmallTmpfs frozen(dir.Path("frozen"), 64 * 1024);
  ASSERT_TRUE(frozen.mounted());
  ASSERT_TRUE(frozen.MakeReadOnly()) << frozen.why();
  const ProgramRun run =
      test::RunProgram(kCli, {"export", dir.Path("grid.g1"), dir.Path("frozen") + "/ro.gtx"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ro.gtx: cannot create a file in its directory (Read-only file system)"),
            std::string::npos)
      << run.err;
}

// In-process: what GDAL refuses is an error naming the output, and a file
// that does not read back as written is never taken for written.
TEST(CliExport, WhatGdalRefusesOrDoesNotReadBackFails) {
  TempDir dir;
  cli::FloatRaster raster;
  raster.width = 4;
  raster.height = 3;
  raster.values = {1.5f, 2.5f, 39.049f, -88.8888f, 4, 5, 6, 7, 8, 9, 10, 11};
  raster.transform = {10.0, 0.5, 0.0, 46.0, 0.0, -0.5};
  raster.noData = -88.8888;
  struct Case {
    const char* what;
    const char* format;
    const char* target;
    bool rotated;
    bool otherFile;  // the file read back is another than the one written
    const char* message;
  };
  for (const Case& c : {
           Case{"a rotated raster in GTX", "GTX", "rot.gtx", true, false,
                "rot.gtx: GDAL cannot write it as GTX: Attempt to write skewed or rotated"},
           Case{"another file read back", "GTiff", "other.tif", false, true,
                "other.tif: does not read back as written"},
           Case{"written as it reads back", "GTiff", "good.tif", false, false, ""},
       }) {
    SCOPED_TRACE(c.what);
    cli::StagedOutput staged;
    std::string error;
    const std::string target = dir.Path(c.target);
    ASSERT_TRUE(cli::BeginStagedOutput(target, false, staged, error)) << error;
    cli::FloatRaster written = raster;
    if (c.rotated) written.transform[2] = 0.1;
    cli::RasterDestination to{staged.file, staged.path, target};
    // A file with other heights where the staging file should be read.
    if (c.otherFile) {
      cli::FloatRaster other = raster;
      other.values[2] = 39.0f;
      TempDir elsewhere;
      cli::StagedOutput decoy;
      const std::string decoyTarget = elsewhere.Path("decoy.tif");
      ASSERT_TRUE(cli::BeginStagedOutput(decoyTarget, false, decoy, error)) << error;
      ASSERT_TRUE(
          cli::WriteFloatRaster("GTiff", other, {decoy.file, decoy.path, decoyTarget}, error))
          << error;
      to.path = decoy.path;
      EXPECT_FALSE(cli::WriteFloatRaster(c.format, written, to, error));
    } else {
      EXPECT_EQ(cli::WriteFloatRaster(c.format, written, to, error), c.message[0] == '\0');
    }
    if (c.message[0] != '\0') {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(error.find(".hovra-"), std::string::npos) << error;
      EXPECT_EQ(error.find("/vsimem/"), std::string::npos) << error;
    } else {
      EXPECT_TRUE(cli::CommitStagedOutput(staged, error)) << error;
      EXPECT_EQ(ReadRaster(target).values, raster.values);
    }
  }
}

// A map that cannot be drawn is a usage error, and no file is written: a
// width out of range, a region without width or upside down, a region so
// narrow that the map's height would pass the largest side, and a name that
// is not a PNG's.
TEST(CliMap, RefusesAMapItCannotDraw) {
  TempDir dir;
  const std::string png = dir.Path("map.png");
  struct Case {
    std::vector<std::string> extra;
    const char* message;
  };
  const Case cases[] = {
      {{"--size", "8"}, "--size takes a whole number of pixels from 16 to 16384"},
      {{"--region", "10", "0", "10", "5"}, "--region: longitudes within"},
      {{"--region", "0", "5", "10", "0"}, "--region: longitudes within"},
      {{"--region", "0", "-90", "0.001", "90"}, "pixels tall, more than 16384"},
      {{"--size", "16384", "--region", "0", "-90", "1e-300", "90"}, "pixels tall, more than 16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"grids", "--dir", dir.path(), "--map", png};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = test::RunProgram(kCli, args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(test::FileExists(png));
  }
  // The map is a PNG: another name is a usage error, not PNG bytes under it.
  ProgramRun run =
      test::RunProgram(kCli, {"grids", "--dir", dir.path(), "--map", dir.Path("map.jpg")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--map: the map is a PNG picture; give a FILE ending in .png"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(test::FileExists(dir.Path("map.jpg")));
  // An existing map without --force is refused before any work: no table.
  dir.Write("map.png", std::string("kept"));
  run = test::RunProgram(kCli, {"grids", "--dir", dir.path(), "--map", png});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("map.png"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadBytes(png), std::vector<unsigned char>({'k', 'e', 'p', 't'}));
}

// The pixels of a map PNG's three bands, band after band, and its size.
struct MapPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  cli::Colour At(int x, int y) const {
    const std::size_t band = static_cast<std::size_t>(width) * height;
    const std::size_t i = static_cast<std::size_t>(y) * width + x;
    return {rgb[i], rgb[band + i], rgb[2 * band + i]};
  }
};

MapPixels ReadMap(const std::string& png) {
  MapPixels map;
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(png.c_str(), GA_ReadOnly);
  EXPECT_NE(dataset, nullptr) << png;
  if (dataset == nullptr) return map;
  const int width = map.width = GDALGetRasterXSize(dataset);
  map.height = GDALGetRasterYSize(dataset);
  map.rgb.resize(3 * static_cast<std::size_t>(width) * map.height);
  EXPECT_EQ(GDALDatasetRasterIO(dataset, GF_Read, 0, 0, width, map.height, map.rgb.data(), width,
                                map.height, GDT_Byte, 3, nullptr, 0, 0, 0),
            CE_None);
  GDALClose(dataset);
  return map;
}

// A region of a whole turn, or wider, is drawn 360 degrees wide from its
// west edge: 180 to -180 as -180 to 180, and -360 to 360 as 0 to 360.
TEST(CliMap, AWholeTurnOrMoreIsOneTurn) {
  TempDir dir;
  dir.Write("G03U0001.G1",
            test::ZonedGridBytes(test::SingleZoneGrid({41, 21, 0.0f, 0.5f, 40.0f, 0.5f}, 5.0f,
                                                      [](int, int) { return std::int16_t{0}; })));
  const auto draw = [&](const std::string& name, std::vector<std::string> region) {
    std::vector<std::string> args = {"grids",        "--dir",  dir.path(), "--map",
                                     dir.Path(name), "--size", "360",      "--region"};
    args.insert(args.end(), region.begin(), region.end());
    const ProgramRun run = test::RunProgram(kCli, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadMap(dir.Path(name));
  };
  const MapPixels world = draw("world.png", {"-180", "-90", "180", "90"});
  const MapPixels fromZero = draw("zero.png", {"0", "-90", "360", "90"});
  const MapPixels seam = draw("seam.png", {"180", "-90", "-180", "90"});
  const MapPixels twice = draw("twice.png", {"-360", "-90", "360", "90"});
  EXPECT_GT(world.height, 180);  // the map's 180 lines and the legend
  EXPECT_NE(world.rgb, fromZero.rgb);
  EXPECT_EQ(seam.height, world.height);
  EXPECT_TRUE(seam.rgb == world.rgb);
  EXPECT_EQ(twice.height, world.height);
  EXPECT_TRUE(twice.rgb == fromZero.rgb);
}

// The top-left corners at which `text` stands in `ink` on white paper, every
// pixel of the first `rows` rows of its glyphs' cells (with the column
// between glyphs) as the font has it, within lines [top, bottom).
std::vector<std::pair<int, int>> FindText(const MapPixels& map, const std::string& text,
                                          const cli::Colour& ink, int rows, int top, int bottom) {
  const cli::Colour paper = {255, 255, 255};
  const int w = static_cast<int>(text.size()) * (cli::kGlyphColumns + 1) - 1;
  std::vector<std::pair<int, int>> found;
  for (int y = top; y + rows <= bottom; ++y) {
    for (int x = 0; x + w <= map.width; ++x) {
      bool match = true;
      for (int col = 0; col < w && match; ++col) {
        const unsigned char* glyph = cli::GlyphRows(text[col / (cli::kGlyphColumns + 1)]);
        const int bit = cli::kGlyphColumns - 1 - col % (cli::kGlyphColumns + 1);
        for (int r = 0; r < rows && match; ++r) {
          const bool set = bit >= 0 && ((glyph[r] >> bit) & 1);
          match = map.At(x + col, y + r) == (set ? ink : paper);
        }
      }
      if (match) found.emplace_back(x, y);
    }
  }
  return found;
}

// The font's capitals, digits and letters without a tail stand on the
// baseline; g, j, p, q and y hang below it, and none shows as another glyph.
TEST(CliMap, TheFontHasDescenders) {
  const std::string letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()-._,;";
  for (const char c : letters) {
    SCOPED_TRACE(std::string(1, c));
    const unsigned char* rows = cli::GlyphRows(c);
    const bool tail = rows[cli::kGlyphBaseline] != 0 || rows[cli::kGlyphBaseline + 1] != 0;
    EXPECT_EQ(tail, std::string("gjpqy,;_").find(c) != std::string::npos);
    for (const char other : letters) {
      if (other != c) {
        EXPECT_NE(std::memcmp(rows, cli::GlyphRows(other), cli::kGlyphRows), 0) << other;
      }
    }
    EXPECT_NE(std::memcmp(rows, cli::GlyphRows('?'), cli::kGlyphRows), 0);
  }
  EXPECT_EQ(cli::GlyphRows('\x7f'), cli::GlyphRows('?'));
}

// The world at 1024 pixels: a line every 30 degrees through the pixel that
// holds it, labels on the bottom and west edges, and the legend's "degree"
// with the tail of its g.
TEST(CliMap, DrawsAGraticuleWithDegreeLabels) {
  TempDir dir;
  const std::string png = dir.Path("world.png");
  const ProgramRun run = test::RunProgram(kCli, {"grids", "--dir", dir.path(), "--map", png});
  ASSERT_EQ(run.status, 0) << run.err;
  const MapPixels map = ReadMap(png);
  ASSERT_EQ(map.width, 1024);
  const int mapHeight = 512;
  ASSERT_GT(map.height, mapHeight);
  EXPECT_EQ(cli::GraticuleStep({1024, -180.0, -90.0, 180.0, 90.0}), 30.0);
  const cli::Colour grey = cli::SlotColour(0, HOVRA_KIND_BUILT_IN);
  const cli::Colour line = cli::kGraticuleColour;
  struct Pixel {
    const char* what;
    int x, y;
    cli::Colour colour;
  };
  for (const Pixel& p :
       {Pixel{"the prime meridian", 512, 100, line}, Pixel{"beside it", 511, 100, grey},
        Pixel{"beside it", 513, 100, grey}, Pixel{"30 E", 597, 300, line},
        Pixel{"30 N", 300, 170, line}, Pixel{"the equator", 700, 256, line},
        Pixel{"below it", 700, 257, grey}, Pixel{"the west edge is no line", 0, 300, grey},
        Pixel{"nor the north edge", 300, 0, grey}}) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(map.At(p.x, p.y), p.colour);
  }
  // Longitude labels right of their line on the bottom edge; latitude labels
  // above theirs on the west edge.
  struct Label {
    const char* text;
    int x, y;
  };
  for (const Label& l : {Label{"30E", 597 + 3, mapHeight - 9}, Label{"150W", 85 + 3, mapHeight - 9},
                         Label{"180", 0, -1}, Label{"60N", 2, 85 - 8}, Label{"30S", 2, 341 - 8},
                         Label{"0", 2, 256 - 8}}) {
    SCOPED_TRACE(l.text);
    const auto found = FindText(map, l.text, line, cli::kGlyphBaseline, 0, mapHeight);
    if (l.y < 0) {
      EXPECT_TRUE(found.empty());  // the antimeridian is the map's edge
      continue;
    }
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(l.x, l.y)), found.end());
  }
  // The built-in model's legend entry, tails and all.
  const auto degree =
      FindText(map, "(10-degree model)", {0, 0, 0}, cli::kGlyphRows, mapHeight, map.height);
  ASSERT_EQ(degree.size(), 1u);
  const int gColumn = degree[0].first + 6 * (cli::kGlyphColumns + 1);  // the g of "degree"
  const unsigned char* g = cli::GlyphRows('g');
  int tail = -1;
  for (int col = 0; col < cli::kGlyphColumns; ++col) {
    if ((g[cli::kGlyphRows - 1] >> (cli::kGlyphColumns - 1 - col)) & 1) tail = col;
  }
  ASSERT_GE(tail, 0);
  EXPECT_EQ(map.At(gColumn + tail, degree[0].second + cli::kGlyphRows - 1), cli::Colour({0, 0, 0}));
}

// Two overlapping grids: where both cover, the earlier slot answers; where
// none does, the built-in model (grey).
TEST(CliMap, ColoursEachPixelAfterTheAnsweringSlot) {
  TempDir dir;
  const auto flat = [](const test::FixtureGeometry& g) {
    return test::ZonedGridBytes(
        test::SingleZoneGrid(g, 5.0f, [](int, int) { return std::int16_t{0}; }));
  };
  dir.Write("G03U0001.G1", flat({41, 21, 0.0f, 0.5f, 40.0f, 0.5f}));  // 0 ... 20 E, 40 ... 50 N
  dir.Write("wide.g1", flat({61, 21, 10.0f, 0.5f, 35.0f, 0.5f}));     // 10 ... 40 E, 35 ... 45 N
  const std::string png = dir.Path("map.png");
  const ProgramRun run =
      test::RunProgram(kCli, {"grids", "--dir", dir.path(), "--map", png, "--size", "200",
                              "--region", "-10", "30", "50", "60"});
  ASSERT_EQ(run.status, 0) << run.err;
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(png.c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  const int width = GDALGetRasterXSize(dataset);
  ASSERT_EQ(width, 200);
  const cli::MapRequest request{200, -10.0, 30.0, 50.0, 60.0};
  const int mapHeight = 100;  // 200 pixels for 60 by 30 degrees
  const auto pixel = [&](int x, int y) {
    cli::Colour colour;
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, x, y, 1, 1, &colour[b], 1,
                             1, GDT_Byte, 0, 0),
                CE_None);
    }
    return colour;
  };
  struct Place {
    const char* what;
    double lon, lat;
    cli::Colour colour;
  };
  for (const Place& p :
       {Place{"first grid only", 5.0, 48.0, cli::SlotColour(0, HOVRA_KIND_GRID)},
        Place{"both, the first answers", 15.0, 42.0, cli::SlotColour(0, HOVRA_KIND_GRID)},
        Place{"second grid only", 30.0, 38.0, cli::SlotColour(1, HOVRA_KIND_GRID)},
        Place{"no grid", -5.0, 55.0, cli::SlotColour(2, HOVRA_KIND_BUILT_IN)}}) {
    SCOPED_TRACE(p.what);
    const int x = static_cast<int>((p.lon + 10.0) / 60.0 * 200);
    const int y = static_cast<int>((60.0 - p.lat) / 30.0 * mapHeight);
    double lon = 0, lat = 0;
    cli::PixelCentre(request, mapHeight, x, y, lon, lat);
    ASSERT_NEAR(lon, p.lon, 0.3);
    ASSERT_NEAR(lat, p.lat, 0.3);
    EXPECT_EQ(pixel(x, y), p.colour);
  }
  // The legend below the map holds a swatch of each slot's colour.
  EXPECT_GT(GDALGetRasterYSize(dataset), mapHeight);
  GDALClose(dataset);
  EXPECT_NE(cli::SlotColour(0, HOVRA_KIND_GRID), cli::SlotColour(1, HOVRA_KIND_GRID));
}

}  // namespace
}  // namespace hovra
