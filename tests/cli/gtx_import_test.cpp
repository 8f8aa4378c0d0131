/*
 * Runs the import command on small GTX grids built in a temporary directory and checks the float
 * grid it writes against the function that made the source. The source heights differ from node to
 * node, so comparing a cell with the height at an expected source index proves which column and
 * row it came from, not just that a value was copied. The regions tried snap to nodes, cross 180
 * degrees or need widening. Refusal cases look for a telling part of the message, and most also
 * check that no output file appears. The header decoder is tested directly on bytes in memory,
 * without the command.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/import/gtx_reader.h"
#include "support/convert_fixtures.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra::cli {
namespace {

using test::CommandRun;
using test::F32At;
using test::GtxBytes;
using test::GtxGeometry;
using test::TempDir;

// A height that tells every node apart: 0.001 per column plus 1 per row.
float Distinct(int col, int row) { return static_cast<float>(100.0 + row + 0.001 * col); }

// Status, standard output and error text come back together, so a test can check the report or the
// refusal as well as the file.
CommandRun Import(const std::vector<std::string>& args) {
  return test::RunCommand(kImportCommand, args);
}

using test::FloatGridFile;

FloatGridFile ReadGrid(const std::string& path) { return FloatGridFile{test::ReadBytes(path)}; }

// Each bad case departs from a geometry that passes at the end: latitudes -10 to 10 in 41 rows,
// longitudes 20 to 40 in 81 columns. The message must name what is wrong, so a header refused for
// another reason fails the test too. The oversized spacings come with a single row and column,
// where the grid has no extent that could be at fault, and so the spacing itself must be refused.
TEST(GtxHeader, EveryFieldIsChecked) {
  const GtxGeometry good{-10.0, 20.0, 0.5, 0.25, 41, 81};
  struct Case {
    const char* what;
    GtxGeometry geometry;
    // Only the sign counts: a negative value cuts one float32 from the end, a positive one appends
    // one.
    std::int64_t extraBytes;
    // A part of the expected error. The spacing cases include the offending number and the space
    // after it, so that the right one of the two spacings is named.
    const char* message;
  } cases[] = {
      {"no rows", {-10.0, 20.0, 0.5, 0.25, 0, 81}, 0, "rows"},
      {"negative columns", {-10.0, 20.0, 0.5, 0.25, 41, -3}, 0, "columns"},
      {"zero spacing", {-10.0, 20.0, 0.0, 0.25, 41, 81}, 0, "spacings"},
      {"NaN spacing", {-10.0, 20.0, 0.5, NAN, 41, 81}, 0, "spacings"},
      {"spacing 0 as a float", {-10.0, 20.0, 1e-300, 0.25, 41, 81}, 0, "spacings 1e-300 "},
      {"spacing subnormal as a float", {-10.0, 20.0, 0.5, 1e-40, 41, 81}, 0, "and 1e-40 "},
      {"spacing past the whole circle", {45.0, 20.0, 0.5, 1e300, 1, 1}, 0, "and 1e+300 "},
      {"spacing past pole to pole", {45.0, 20.0, 181.0, 0.5, 1, 1}, 0, "spacings 181 "},
      {"rows past the pole", {80.0, 20.0, 0.5, 0.25, 41, 81}, 0, "latitude"},
      {"south of -90", {-91.0, 20.0, 0.5, 0.25, 41, 81}, 0, "latitude"},
      {"infinite origin", {-10.0, INFINITY, 0.5, 0.25, 41, 81}, 0, "west longitude"},
      {"west beyond 360", {-10.0, 361.0, 0.5, 0.25, 41, 81}, 0, "west longitude"},
      {"more than 360 degrees", {-10.0, 0.0, 0.5, 1.0, 41, 362}, 0, "more than 360"},
      {"truncated", good, -4, "bytes"},
      {"trailing bytes", good, 4, "bytes"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = GtxBytes(c.geometry, Distinct);
    if (c.extraBytes < 0) bytes.resize(bytes.size() - 4);
    if (c.extraBytes > 0) bytes.resize(bytes.size() + 4, 0);
    SourceGeometry header;
    std::string error;
    EXPECT_FALSE(DecodeGtxHeader(bytes.data(), bytes.size(), header, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // The geometry that failed with four bytes fewer or more passes at its exact size. Its numbers
  // are exact in binary, so the fields can be compared for equality.
  const std::vector<unsigned char> bytes = GtxBytes(good, Distinct);
  SourceGeometry header;
  std::string error;
  ASSERT_TRUE(DecodeGtxHeader(bytes.data(), bytes.size(), header, error)) << error;
  EXPECT_EQ(header.latOrigin, -10.0);
  EXPECT_EQ(header.lonOrigin, 20.0);
  EXPECT_EQ(header.latSpacing, 0.5);
  EXPECT_EQ(header.lonSpacing, 0.25);
  EXPECT_EQ(header.rows, 41);
  EXPECT_EQ(header.columns, 81);
}

// 36 columns of 10 degrees go once round the globe without repeating the first meridian. The
// output needs a 37th node at 180 degrees, taken from column 0, so that its span is closed.
TEST(GtxImport, WholeGlobalGridIsClosedWithColumnZero) {
  TempDir dir;
  const GtxGeometry geometry{-90.0, -180.0, 10.0, 10.0, 19, 36};
  dir.Write("world.gtx", GtxBytes(geometry, Distinct));
  const CommandRun run = Import({dir.Path("world.gtx"), dir.Path("world.grd")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("37 x 19 nodes"), std::string::npos) << run.out;
  const FloatGridFile grid = ReadGrid(dir.Path("world.grd"));
  // A row holds 38 float32 cells for its 37 nodes, one being the extra cell at the end. With 19
  // rows and the 156 bytes before them, the file has 3044 bytes.
  ASSERT_EQ(grid.bytes.size(), 4u * 37 + 8 + 4u * 38 * 19);
  EXPECT_EQ(std::string(grid.bytes.begin(), grid.bytes.begin() + 5), "GEOID");
  EXPECT_EQ(grid.columns(), 37);
  EXPECT_EQ(grid.rows(), 19);
  EXPECT_EQ(grid.lonOrigin(), -180.0f);
  EXPECT_EQ(grid.lonSpacing(), 10.0f);
  EXPECT_EQ(grid.latOrigin(), -90.0f);
  EXPECT_EQ(grid.latSpacing(), 10.0f);
  for (int row = 0; row < 19; ++row) {
    for (int col = 0; col < 36; ++col) ASSERT_EQ(grid.Cell(col, row), Distinct(col, row));
    EXPECT_EQ(grid.Cell(36, row), Distinct(0, row)) << "180 is -180 again";
    EXPECT_EQ(grid.Cell(37, row), grid.Cell(36, row)) << "extra cell repeats the last node";
  }
}

// Edges between nodes move outward to the next node: 10.5 to 40.2 becomes 10 to 41, which is 32
// columns, and 40.2 to 49.9 becomes 40 to 50, which is 11 rows. The same region across 180 is
// asked of both sources because it wraps in only one of them: from -180 it starts at column 350
// and runs on into column 20, from 0 it is the unbroken run 170 to 200.
TEST(GtxImport, RegionsSnapOutwardAndCrossTheAntimeridian) {
  TempDir dir;
  // One grid with longitudes from -180, one from 0 (0 ... 359): both go round.
  dir.Write("west.gtx", GtxBytes(GtxGeometry{-90.0, -180.0, 1.0, 1.0, 181, 360}, Distinct));
  dir.Write("east.gtx", GtxBytes(GtxGeometry{-90.0, 0.0, 1.0, 1.0, 181, 360}, Distinct));
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> region;
    // The origin is expected between -180 and 180 whatever the source uses, so a region given as
    // 200 to 230 starts at -160.
    float lonOrigin;
    std::int32_t columns;
    float latOrigin;
    std::int32_t rows;
    int firstSourceColumn;  // of output column 0
  } cases[] = {
      {"inland, on nodes", "west.gtx", {"10", "40", "40", "50"}, 10.0f, 31, 40.0f, 11, 190},
      {"edges between nodes",
       "west.gtx",
       {"10.5", "40.2", "40.2", "49.9"},
       10.0f,
       32,
       40.0f,
       11,
       190},
      {"across 180, from -180",
       "west.gtx",
       {"170", "-10", "-160", "10"},
       170.0f,
       31,
       -10.0f,
       21,
       350},
      {"across 180, given as 190",
       "west.gtx",
       {"170", "-10", "200", "10"},
       170.0f,
       31,
       -10.0f,
       21,
       350},
      {"across 180, from 0", "east.gtx", {"170", "-10", "-160", "10"}, 170.0f, 31, -10.0f, 21, 170},
      {"0 ... 360 longitudes east of 180",
       "east.gtx",
       {"200", "0", "230", "5"},
       -160.0f,
       31,
       0.0f,
       6,
       200},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path("region.grd");
    // The cases write to the same output path, so from the second one on the file exists and
    // --force is needed.
    std::vector<std::string> args = {dir.Path(c.source), out, "--force", "--region"};
    args.insert(args.end(), c.region.begin(), c.region.end());
    const CommandRun run = Import(args);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    const FloatGridFile grid = ReadGrid(out);
    EXPECT_EQ(grid.lonOrigin(), c.lonOrigin) << c.what;
    EXPECT_EQ(grid.columns(), c.columns) << c.what;
    EXPECT_EQ(grid.latOrigin(), c.latOrigin) << c.what;
    EXPECT_EQ(grid.rows(), c.rows) << c.what;
    // Both sources start at -90 with one row per degree, so a latitude plus 90 is its source row.
    const int firstRow = static_cast<int>(c.latOrigin) + 90;
    for (int row = 0; row < grid.rows(); ++row) {
      for (int col = 0; col < grid.columns(); ++col) {
        ASSERT_EQ(grid.Cell(col, row), Distinct((c.firstSourceColumn + col) % 360, firstRow + row))
            << c.what << " col " << col << " row " << row;
      }
      // The index one past the last node is the extra cell, which repeats that node.
      ASSERT_EQ(grid.Cell(grid.columns(), row), grid.Cell(grid.columns() - 1, row)) << c.what;
    }
  }
}

// A region with fewer than 22 columns grows to 22, half of the missing ones on each side. For 110
// to 114.5 the 10 columns start at source column 20; 12 are missing, so 6 go west and the result
// starts at column 14, longitude 107. With 11 missing, 5 go west and 6 east. At an edge of a
// regional grid the other side takes the rest: 148 to 150 ends at column 100, so the start moves
// back to 79. On a global grid the start wraps instead: 8 columns west of column 0 is column 352.
TEST(GtxImport, NarrowRegionsAreWidenedWithinTheSource) {
  TempDir dir;
  // A regional grid, 100 ... 150 E in half degrees (101 columns), and a
  // global one that goes round.
  dir.Write("asia.gtx", GtxBytes(GtxGeometry{0.0, 100.0, 0.5, 0.5, 61, 101}, Distinct));
  dir.Write("world.gtx", GtxBytes(GtxGeometry{-90.0, -180.0, 1.0, 1.0, 181, 360}, Distinct));
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> region;
    int regionColumns;      // before widening
    int firstSourceColumn;  // of output column 0, after widening
    float lonOrigin;
    const char* longitudes;  // as the report gives them
  } cases[] = {
      {"inland, six columns each side",
       "asia.gtx",
       {"110", "5", "114.5", "10"},
       10,
       14,
       107.0f,
       "longitude 107 ... 117.5"},
      {"an odd column goes east",
       "asia.gtx",
       {"110", "5", "115", "10"},
       11,
       15,
       107.5f,
       "longitude 107.5 ... 118"},
      {"stopped by the west edge",
       "asia.gtx",
       {"100", "5", "103", "10"},
       7,
       0,
       100.0f,
       "longitude 100 ... 110.5"},
      {"stopped by the east edge",
       "asia.gtx",
       {"148", "5", "150", "10"},
       5,
       79,
       139.5f,
       "longitude 139.5 ... 150"},
      {"across 180",
       "world.gtx",
       {"175", "0", "-175", "5"},
       11,
       350,
       170.0f,
       "longitude 170 ... -169"},
      {"wrapped past -180",
       "world.gtx",
       {"-180", "0", "-175", "5"},
       6,
       352,
       172.0f,
       "longitude 172 ... -167"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.Path("narrow.grd");
    std::vector<std::string> args = {dir.Path(c.source), out, "--force", "--region"};
    args.insert(args.end(), c.region.begin(), c.region.end());
    const CommandRun run = Import(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("widened: the region's " + std::to_string(c.regionColumns) +
                           " columns to 22 (" + c.longitudes + ")"),
              std::string::npos)
        << run.out;
    const FloatGridFile grid = ReadGrid(out);
    ASSERT_EQ(grid.columns(), 22);
    EXPECT_EQ(grid.lonOrigin(), c.lonOrigin);
    // Rows stay as the region has them: from latitude 5 (asia) or 0 (world).
    const bool world = std::string(c.source) == "world.gtx";
    // Latitude 0 is row 90 of the global grid, and latitude 5 is row 10 of the regional one, which
    // starts at 0 in half degrees.
    const int firstSourceRow = world ? 90 : 10;
    EXPECT_EQ(grid.rows(), world ? 6 : 11);
    for (int row = 0; row < grid.rows(); ++row) {
      for (int col = 0; col < 22; ++col) {
        // The remainder matters for the global grid, where column 350 + 21 wraps to 11. The
        // regional cases end at column 100 at the latest, so it changes nothing there.
        const int source = (c.firstSourceColumn + col) % (world ? 360 : 101);
        ASSERT_EQ(grid.Cell(col, row), Distinct(source, firstSourceRow + row))
            << "col " << col << " row " << row;
      }
    }
  }
  // A region wide enough is taken as it is, and says nothing of widening.
  const CommandRun wide =
      Import({dir.Path("asia.gtx"), dir.Path("wide.grd"), "--region", "110", "5", "120.5", "10"});
  // From 110 to 120.5 in half degrees there are exactly 22 nodes, the smallest width that needs no
  // widening.
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out.find("widened"), std::string::npos) << wide.out;
  EXPECT_EQ(ReadGrid(dir.Path("wide.grd")).columns(), 22);

  // A source narrower than a grid file is refused, however it is widened.
  dir.Write("strip.gtx", GtxBytes(GtxGeometry{0.0, 0.0, 1.0, 1.0, 10, 15}, Distinct));
  const CommandRun strip =
      Import({dir.Path("strip.gtx"), dir.Path("strip.grd"), "--region", "2", "2", "5", "6"});
  // The region has 4 columns, but the message must give the 15 of the whole source, since those
  // are all that widening could draw on.
  EXPECT_EQ(strip.status, 1);
  EXPECT_NE(strip.err.find("15 columns"), std::string::npos) << strip.err;
  EXPECT_NE(strip.err.find("at least 22"), std::string::npos) << strip.err;
  EXPECT_FALSE(test::FileExists(dir.Path("strip.grd")));
}

// The source ends at 150 E and 30 N, so 151 and 31 are just outside. 190 and -170 are different
// numbers for one meridian, which leaves no span although west and east are not equal. Latitudes 5
// to 5.5 give two rows, and the message must speak of 3.
TEST(GtxImport, RefusesRegionsItCannotServe) {
  TempDir dir;
  // A regional grid, 100 ... 150 E, 0 ... 30 N: it does not go round.
  dir.Write("asia.gtx", GtxBytes(GtxGeometry{0.0, 100.0, 0.5, 0.5, 61, 101}, Distinct));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"east of the grid", {"--region", "120", "5", "151", "10"}, "beyond the grid"},
      {"across 180 on a regional grid", {"--region", "140", "5", "-170", "10"}, "beyond the grid"},
      {"north of the grid", {"--region", "110", "5", "130", "31"}, "beyond the grid"},
      {"south above north", {"--region", "110", "20", "130", "10"}, "south must lie below"},
      {"no width in longitude",
       {"--region", "120", "5", "120", "10"},
       "west and east are both 120; a region needs a width"},
      {"west and east a turn apart on one meridian",
       {"--region", "190", "5", "-170", "10"},
       "leave no longitude span"},
      {"too few rows", {"--region", "110", "5", "130", "5.5"}, "3 rows"},
      {"not a number", {"--region", "110", "5", "east", "10"}, "must be numbers"},
      {"missing values", {"--region", "110", "5"}, "needs 4 values"},
      {"unknown option", {"--zones", "3"}, "unknown option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir.Path("asia.gtx"), dir.Path("out.grd")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = Import(args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // The cases share one output path and do not pass --force, so a file left by one of them would
    // also disturb those after it.
    EXPECT_FALSE(test::FileExists(dir.Path("out.grd"))) << c.what;
  }
}

TEST(GtxImport, NoDataIsRefusedUnlessFilled) {
  TempDir dir;
  // -88.8888 is the GTX mark for a node without a height. With both origins at 0 and one-degree
  // spacing, column 5 and row 2 are also the longitude and latitude the message must give.
  const auto holed = [](int col, int row) {
    return col == 5 && row == 2 ? -88.8888f : Distinct(col, row);
  };
  dir.Write("holed.gtx", GtxBytes(GtxGeometry{0.0, 0.0, 1.0, 1.0, 10, 30}, holed));
  const std::string out = dir.Path("out.grd");
  const CommandRun refused = Import({dir.Path("holed.gtx"), out});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("longitude 5, latitude 2 has no height"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--fill"), std::string::npos);
  EXPECT_FALSE(test::FileExists(out));
  // The one entry is the source itself.
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u) << "no staging file is left behind";

  // This run goes without --force to the same path, which works because the refused run left
  // nothing there.
  const CommandRun filled = Import({dir.Path("holed.gtx"), out, "--fill", "12.5"});
  ASSERT_EQ(filled.status, 0) << filled.err;
  EXPECT_NE(filled.out.find("filled: 1 nodes"), std::string::npos) << filled.out;
  const FloatGridFile grid = ReadGrid(out);
  EXPECT_EQ(grid.Cell(5, 2), 12.5f);
  // The neighbour of the filled node keeps its own height.
  EXPECT_EQ(grid.Cell(4, 2), Distinct(4, 2));
}

TEST(GtxImport, HeightsOfZeroAreStoredSoTheCompressorEncodesThem) {
  // The compressor writes any height below 1e-10 m in magnitude as its
  // zone's base; the import keeps such nodes apart from the base.
  TempDir dir;
  // The three nodes are a plain zero, a negative zero and a height that is not zero but still
  // below the compressor's limit.
  const auto zeros = [](int col, int row) {
    if (col == 3 && row == 1) return 0.0f;
    if (col == 4 && row == 1) return -0.0f;
    if (col == 5 && row == 1) return 1e-12f;
    return Distinct(col, row);
  };
  dir.Write("zeros.gtx", GtxBytes(GtxGeometry{0.0, 0.0, 1.0, 1.0, 10, 30}, zeros));
  const CommandRun run = Import({dir.Path("zeros.gtx"), dir.Path("out.grd")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("3 nodes"), std::string::npos) << run.out;
  const FloatGridFile grid = ReadGrid(dir.Path("out.grd"));
  // The stored magnitude, 1e-9, is ten times that limit. The sign is kept, even that of the
  // negative zero, and 1e-12 is raised just as the zeros are.
  EXPECT_EQ(grid.Cell(3, 1), 1e-9f);
  EXPECT_EQ(grid.Cell(4, 1), -1e-9f);
  EXPECT_EQ(grid.Cell(5, 1), 1e-9f);
}

TEST(GtxImport, RefusesSourcesThatAreNotGtx) {
  TempDir dir;
  // A GTX header takes 40 bytes, four doubles and two 32-bit counts, so this file is one byte
  // short of it.
  dir.Write("short.gtx", std::vector<unsigned char>(39, 0));
  dir.MakeDir("folder.gtx");
  const struct {
    const char* source;
    const char* message;
  } cases[] = {{"short.gtx", "shorter than a GTX header"},
               {"folder.gtx", "cannot be opened for reading"},
               {"missing.gtx", "cannot be opened for reading"}};
  for (const auto& c : cases) {
    const CommandRun run = Import({dir.Path(c.source), dir.Path("out.grd")});
    EXPECT_EQ(run.status, 1) << c.source;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.source << ": " << run.err;
  }
  EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
}

// An existing output stays unless --force is given, and even then a directory or the source file
// itself is refused as the output.
TEST(GtxImport, OutputIsReplacedOnlyWithForce) {
  TempDir dir;
  dir.Write("a.gtx", GtxBytes(GtxGeometry{0.0, 0.0, 1.0, 1.0, 10, 30}, Distinct));
  dir.Write("out.grd", std::string("keep me"));
  dir.MakeDir("folder");
  const CommandRun kept = Import({dir.Path("a.gtx"), dir.Path("out.grd")});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
  // Seven bytes is the length of the text written above, so the refused run has not replaced or
  // cut the file.
  EXPECT_EQ(test::ReadBytes(dir.Path("out.grd")).size(), 7u);
  EXPECT_NE(Import({dir.Path("a.gtx"), dir.Path("folder"), "--force"}).err.find("directory"),
            std::string::npos);
  EXPECT_NE(Import({dir.Path("a.gtx"), dir.Path("a.gtx"), "--force"}).err.find("source file"),
            std::string::npos);
  const CommandRun replaced = Import({dir.Path("a.gtx"), dir.Path("out.grd"), "--force"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  // The 30 columns span 29 degrees, not the whole circle, so no closing column is added as for a
  // global grid.
  EXPECT_EQ(ReadGrid(dir.Path("out.grd")).columns(), 30);
}

}  // namespace
}  // namespace hovra::cli
