// The tool's own readers of published geoid formats, ISG, NOAA NGS .bin and
// NRCan .byn: files written here from a smooth known surface, imported, and
// checked at every node and at the middle of every cell against the
// surface at the place the file puts them; invalid variants refused with
// the field they break named, and nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/convert_fixtures.h"
#include "support/temp_dir.h"

namespace hovra::cli {
namespace {

using test::CommandRun;
using test::FloatGridFile;
using test::TempDir;

constexpr double kPi = 3.14159265358979323846;

// A geoid-like surface: tens of metres, smooth, not linear in either
// coordinate, the same at longitudes a turn apart.
double Surface(double lon, double lat) {
  // The sine runs on twice the longitude and the cosine on the longitude itself, so both repeat
  // after 360 degrees: 235 and -125 give the same height. The 0.2 * lat term tells north from
  // south, so a grid stored upside down does not pass even when it straddles the equator.
  return 20.0 + 15.0 * std::sin(lon * kPi / 90.0) * std::cos(lat * kPi / 180.0) + 0.2 * lat +
         3.0 * std::cos(lon * kPi / 180.0);
}

// Where the nodes of a fixture lie, south-west node first.
struct Nodes {
  // The tests fill this struct by position, so the field order matters: longitude comes before
  // latitude in the origins, in the steps and in the counts. Two neighbours swapped would still
  // compile.
  double west = 0.0;
  double south = 0.0;
  double lonStep = 0.25;
  double latStep = 0.25;
  int columns = 30;
  int rows = 12;
  // The result is not wrapped. With west 350 and a step of 0.5, column 39 lies at 369.5, and
  // Surface gives the same height there as at 9.5.
  double Lon(int col) const { return west + col * lonStep; }
  double Lat(int row) const { return south + row * latStep; }
};

CommandRun Import(const std::vector<std::string>& args) {
  return test::RunCommand(kImportCommand, args);
}

// Imports `name` and checks the float grid: its header puts the nodes
// where `nodes` has them (longitudes to within a turn), every node holds
// the surface there to `tolerance`, and between the nodes the mean of a
// cell's four corners lies within the surface's curvature of its value at
// the cell's middle.
void ExpectImportedAt(const TempDir& dir, const std::string& name, const Nodes& nodes,
                      double tolerance) {
  const std::string out = dir.Path(name + ".grd");
  const CommandRun run = Import({dir.Path(name), out, "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const FloatGridFile grid{test::ReadBytes(out)};
  // A failed ASSERT returns from this helper alone, so the calling test goes on with its next
  // case. The counts must match before the loops below walk the grid by its own size.
  ASSERT_EQ(grid.columns(), nodes.columns);
  ASSERT_EQ(grid.rows(), nodes.rows);
  // The output is expected to start below 180, so a west edge of 235 becomes -125 and one of 350
  // becomes -10. The loop wraps downwards only: a fixture must not start west of -180.
  double west = nodes.west;
  while (west >= 180.0) west -= 360.0;
  EXPECT_NEAR(grid.lonOrigin(), west, 1e-5);
  EXPECT_NEAR(grid.latOrigin(), nodes.south, 1e-5);
  // This is tight enough to fail a spacing copied from a rounded header. One arc minute printed as
  // 0.016667 is 3.3e-7 off 1/60, so the importer has to get the spacing from the limits and the
  // counts.
  EXPECT_NEAR(grid.lonSpacing(), nodes.lonStep, 1e-7);
  EXPECT_NEAR(grid.latSpacing(), nodes.latStep, 1e-7);
  // Both lambdas take a double so that the second loop can ask for col + 0.5. They use the
  // output's own header, already tied to `nodes` above, so a value is judged at the place the
  // output claims for it.
  const auto lonOf = [&](double col) { return grid.lonOrigin() + col * grid.lonSpacing(); };
  const auto latOf = [&](double row) { return grid.latOrigin() + row * grid.latSpacing(); };
  for (int row = 0; row < grid.rows(); ++row) {
    for (int col = 0; col < grid.columns(); ++col) {
      ASSERT_NEAR(grid.Cell(col, row), Surface(lonOf(col), latOf(row)), tolerance)
          << "node " << col << ", " << row;
    }
  }
  // Half a cell off would miss by the surface's gradient times half a
  // spacing, far more than a bilinear mean's curvature error.
  for (int row = 0; row + 1 < grid.rows(); ++row) {
    for (int col = 0; col + 1 < grid.columns(); ++col) {
      const double mean = (grid.Cell(col, row) + grid.Cell(col + 1, row) + grid.Cell(col, row + 1) +
                           grid.Cell(col + 1, row + 1)) /
                          4.0;
      // At a spacing of 0.5 the sine term bends by at most 15 * (pi / 90)^2 = 0.018 per square
      // degree, so the mean strays along longitude by about 0.5^2 / 8 * 0.018 = 0.0006, well
      // inside the 0.02.
      ASSERT_NEAR(mean, Surface(lonOf(col + 0.5), latOf(row + 0.5)), 0.02 + tolerance)
          << "cell " << col << ", " << row;
    }
  }
}

// Imports `name` of `dir`, which must be refused with `message` and leave
// no output.
void ExpectRefused(const TempDir& dir, const std::string& name, const std::string& message) {
  // Callers reuse one directory for many cases, so out.grd must be absent before the call as well:
  // a file left by an earlier case would fail the last check here for the later ones too.
  const CommandRun run = Import({dir.Path(name), dir.Path("out.grd")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
}

// ---- ISG -------------------------------------------------------------------

// An ISG file's parts, each replaceable by a case.
struct IsgFile {
  std::string comment = "Written by the readers' tests.\n";
  // A vector of pairs rather than a map, because IsgText prints the keys in this order and SetKey
  // depends on which one is last.
  std::vector<std::pair<std::string, std::string>> keys;  // in order; "" value drops the key
  Nodes nodes;
  bool cells = false;                        // limits at the cells' edges
  std::string rowsText;                      // replaces the values when given
  std::string value = "%.6f";                // how a value is printed
  std::vector<std::pair<int, int>> missing;  // nodes (col, row from the south) at nodata
};

std::string Dms(double degrees) {
  const double size = std::fabs(degrees);
  // Rounding to whole seconds comes before the split, so a carry reaches the minutes and degrees.
  // 10.65 gives 38340 seconds and prints as 10, 39, 00, where splitting first could print 60
  // seconds. The sign is written apart, so that -0.5 keeps its minus in front of a zero degree
  // count.
  const long total = std::lround(size * 3600.0);
  char text[40];
  std::snprintf(text, sizeof text, "%s%ld\xc2\xb0%02ld'%02ld\"", degrees < 0 ? "-" : "",
                total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string Number(const char* format, double v) {
  // The format must hold exactly one conversion for a double. Text past 59 characters is cut off
  // by snprintf.
  char text[60];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The keys of an ISG 2.0 grid of `nodes`, limits as `units` (deg or dms) give them.
std::vector<std::pair<std::string, std::string>> Isg20Keys(const Nodes& n, bool cells,
                                                           const std::string& units = "deg") {
  // Cell limits lie half a step outside the outer nodes. For 30 columns from 5.0 at 0.25, node
  // limits are 5.0 and 12.25, a span of 29 steps, while cell limits are 4.875 and 12.375, a span
  // of 30. No key states the registration, so the span against the count is what tells the two
  // apart.
  const double half = cells ? 0.5 : 0.0;
  const double latMin = n.south - half * n.latStep;
  const double latMax = n.Lat(n.rows - 1) + half * n.latStep;
  const double lonMin = n.west - half * n.lonStep;
  const double lonMax = n.Lon(n.columns - 1) + half * n.lonStep;
  // The steps go through this as well as the limits, so in degrees one arc minute is printed
  // rounded, as 0.016667, while in dms it is exact.
  const auto coordinate = [&](double v) { return units == "dms" ? Dms(v) : Number("%.6f", v); };
  return {{"model name", "READERS"},
          {"model year", "2026"},
          {"model type", "gravimetric"},
          {"data type", "geoid"},
          {"data units", "meters"},
          {"data format", "grid"},
          {"data ordering", "N-to-S, W-to-E"},
          {"ref ellipsoid", "GRS80"},
          {"ref frame", "ITRF2014"},
          {"height datum", "---"},
          {"tide system", "tide-free"},
          {"coord type", "geodetic"},
          {"coord units", units},
          {"map projection", "---"},
          {"EPSG code", "4326"},
          {"lat min", coordinate(latMin)},
          {"lat max", coordinate(latMax)},
          {"lon min", coordinate(lonMin)},
          {"lon max", coordinate(lonMax)},
          {"delta lat", coordinate(n.latStep)},
          {"delta lon", coordinate(n.lonStep)},
          {"nrows", std::to_string(n.rows)},
          {"ncols", std::to_string(n.columns)},
          {"nodata", "-9999.0000"},
          {"creation date", "30/12/2026"},
          {"ISG format", "2.0"}};
}

void SetKey(IsgFile& f, const std::string& key, const std::string& value) {
  for (auto& [k, v] : f.keys) {
    // An existing key keeps its place and takes the new value. An empty value makes IsgText leave
    // the key out, which is how the cases for missing keys are built.
    if (k == key) {
      v = value;
      return;
    }
  }
  // A new key goes in just before the last one, so "ISG format" still ends the header. The list
  // must not be empty, since end() - 1 would then point before its start.
  f.keys.insert(f.keys.end() - 1, {key, value});
}

std::string IsgText(const IsgFile& f) {
  std::string text = f.comment;
  text += "begin_of_head ================================================\n";
  for (const auto& [key, value] : f.keys) {
    if (value.empty()) continue;
    std::string line = key;
    // The name is padded to 15 characters, and the max keeps a longer name from being cut.
    line.resize(std::max<std::size_t>(15, key.size()), ' ');
    // Numeric keys are followed by "=" and the others by ":". The match on "min" and "max" looks
    // anywhere in the name, so the "north min" that a case adds gets "=" too.
    const bool numeric = key.find("min") != std::string::npos ||
                         key.find("max") != std::string::npos || key.find("delta") == 0 ||
                         key == "nrows" || key == "ncols" || key == "nodata" ||
                         key == "ISG format" || key == "creation date";
    text += line + (numeric ? "= " : ": ") + value + "\n";
  }
  text += "end_of_head ==================================================\n";
  if (!f.rowsText.empty()) return text + f.rowsText;
  for (int line = 0; line < f.nodes.rows; ++line) {
    const int row = f.nodes.rows - 1 - line;
    for (int col = 0; col < f.nodes.columns; ++col) {
      bool missing = false;
      for (const auto& [c, r] : f.missing) missing = missing || (c == col && r == row);
      // The mark has to equal the "nodata" key that Isg20Keys writes. If one changes without the
      // other, the hole becomes an ordinary height of -9999.
      const double v = missing ? -9999.0 : Surface(f.nodes.Lon(col), f.nodes.Lat(row));
      text += " " + Number(f.value.c_str(), v);
    }
    text += "\n";
  }
  return text;
}

IsgFile Isg20(const Nodes& nodes, bool cells = false, const std::string& units = "deg") {
  IsgFile f;
  f.nodes = nodes;
  f.cells = cells;
  f.keys = Isg20Keys(nodes, cells, units);
  return f;
}

TEST(IsgReader, ValidFilesImportAtTheRightPlace) {
  const Nodes regional{5.0, 35.0, 0.25, 0.125, 30, 17};
  // One arc minute: limits exact in dms, a delta of 0.016667 in degrees.
  const Nodes minute{10.0, 45.0, 1.0 / 60.0, 1.0 / 60.0, 40, 25};
  IsgFile longComment = Isg20(regional);
  // The comment takes 5000 + 1 + 3000 + 6 = 8007 bytes, so begin_of_head starts far into the file
  // and the format cannot be told from the opening bytes alone.
  longComment.comment = std::string(5000, '#') + "\n" + std::string(3000, ' ') + "\nnote\n";
  IsgFile unknownKeys = Isg20(regional);
  SetKey(unknownKeys, "grid registration", "whatever");
  SetKey(unknownKeys, "ref frame", "---");
  SetKey(unknownKeys, "data type", "quasi-geoid");
  IsgFile version1;
  // The limits typed in the keys below must agree with these nodes by hand: -10 + 12 * 0.5 = -4
  // and -20 + 24 * 0.5 = -8. Isg20Keys is no help here because this header names some of its keys
  // differently, such as "units" and "reference".
  version1.nodes = Nodes{-20.0, -10.0, 0.5, 0.5, 25, 13};
  version1.keys = {{"model name", "OLD"},    {"model type", "gravimetric"},
                   {"units", "meters"},      {"reference", "WGS84"},
                   {"lat min", "-10.0000"},  {"lat max", "-4.0000"},
                   {"lon min", "-20.0000"},  {"lon max", "-8.0000"},
                   {"delta lat", "0.5000"},  {"delta lon", "0.5000"},
                   {"nrows", "13"},          {"ncols", "25"},
                   {"nodata", "-9999.0000"}, {"ISG format", "1.0"}};
  IsgFile fourDecimals = Isg20(minute);
  // Dividing the spans by the rounded step gives 0.4 / 0.0167 = 23.95 and 0.65 / 0.0167 = 38.92,
  // near the 24 and 39 steps of a node grid but not whole. The case thus needs some slack in the
  // count and a spacing taken from the limits.
  SetKey(fourDecimals, "delta lat", "0.0167");
  SetKey(fourDecimals, "delta lon", "0.0167");
  IsgFile crlf = Isg20(regional);
  struct Case {
    const char* what;
    const char* name;
    IsgFile file;
    Nodes nodes;
  } cases[] = {
      {"node-registered, degrees", "nodes.isg", Isg20(regional), regional},
      {"cell-registered, degrees", "cells.isg", Isg20(regional, true), regional},
      {"node-registered, dms", "dms.isg", Isg20(minute, false, "dms"), minute},
      {"cell-registered, dms", "dmscells.isg", Isg20(minute, true, "dms"), minute},
      {"one arc minute in degrees", "minute.isg", Isg20(minute), minute},
      {"deltas to four decimals", "four.isg", fourDecimals, minute},
      {"comments of any length, a header past 1024 bytes", "long.isg", longComment, regional},
      {"unknown keys and unneeded values", "unknown.isg", unknownKeys, regional},
      {"ISG 1.0", "old.isg", version1, version1.nodes},
      {"told by its content, not its name", "model.txt", Isg20(regional), regional},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The checks fail on lines inside the helper, shared by all cases, so the trace is what names
    // the case in the output.
    SCOPED_TRACE(c.what);
    dir.Write(c.name, IsgText(c.file));
    ExpectImportedAt(dir, c.name, c.nodes, 1e-5);
  }
  // Lines ending in CR LF.
  std::string text = IsgText(crlf);
  std::string windows;
  // This works on the finished text, so the header, the comment and the value lines all get the
  // new ending. It stands outside the table because the table holds IsgFile parts and not text.
  for (const char ch : text) windows += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  dir.Write("crlf.isg", windows);
  ExpectImportedAt(dir, "crlf.isg", regional, 1e-5);
}

TEST(IsgReader, NoDataNodesAreRefusedOrFilled) {
  TempDir dir;
  IsgFile f = Isg20(Nodes{0.0, 0.0, 1.0, 1.0, 30, 10});
  // With the origin at 0, 0 and steps of 1, column 4 and row 2 are also longitude 4 and latitude
  // 2, the numbers the refusal must name.
  f.missing = {{4, 2}};
  dir.Write("holed.isg", IsgText(f));
  const CommandRun refused = Import({dir.Path("holed.isg"), dir.Path("out.grd")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("longitude 4, latitude 2 has no height"), std::string::npos)
      << refused.err;
  const CommandRun filled = Import({dir.Path("holed.isg"), dir.Path("out.grd"), "--fill", "3"});
  ASSERT_EQ(filled.status, 0) << filled.err;
  const FloatGridFile grid{test::ReadBytes(dir.Path("out.grd"))};
  // Exact equality is fair because 3 has an exact float form. The neighbour checked next shows
  // that the fill did not spill over into a node that has a height.
  EXPECT_EQ(grid.Cell(4, 2), 3.0f);
  EXPECT_NEAR(grid.Cell(5, 2), Surface(5.0, 2.0), 1e-5);
}

TEST(IsgReader, InvalidFilesAreRefusedNamingTheKey) {
  const Nodes n{5.0, 35.0, 0.25, 0.25, 30, 12};
  // The contradicting counts fit neither registration. Latitudes 35 to 37.75 at 0.25 make 11
  // steps, so 12 rows fit as nodes and 11 as cells, but 14 fits neither; longitudes make 29 steps,
  // so 30 or 29 columns fit and 27 does not. A step of 0.24 gives 11.46 steps, not a whole number.
  struct Case {
    const char* what;
    const char* key;
    const char* value;
    const char* message;
  } keyCases[] = {
      {"projected coordinates", "coord type", "projected", "coord type"},
      {"projected limits", "north min", "100.000", "north min"},
      {"deflections", "data type", "deflection", "data type"},
      {"heights in feet", "data units", "feet", "data units"},
      {"coordinates in metres", "coord units", "meters", "coord units"},
      {"sparse points", "data format", "sparse", "data format"},
      {"rows from the south", "data ordering", "S-to-N, W-to-E", "data ordering"},
      {"rows that contradict the limits", "nrows", "14", "nrows = 14 contradicts"},
      {"columns that contradict the limits", "ncols", "27", "ncols = 27 contradicts"},
      {"a delta that contradicts them", "delta lat", "0.240000", "nrows = 12 contradicts"},
      {"no lat min", "lat min", "", "no \"lat min\""},
      {"no ncols", "ncols", "", "no \"ncols\""},
      {"a version of its own", "ISG format", "3.0", "ISG format"},
      {"a limit that is not a number", "lon max", "east", "lon max"},
      {"a count that is not whole", "nrows", "12.5", "nrows"},
      {"nodata that is not a number", "nodata", "none", "nodata"},
  };
  TempDir dir;
  for (const Case& c : keyCases) {
    SCOPED_TRACE(c.what);
    // A fresh valid file for each case, so the changed key is the one thing wrong with it.
    IsgFile f = Isg20(n);
    SetKey(f, c.key, c.value);
    if (std::string(c.value).empty()) {
      for (auto& [k, v] : f.keys) {
        if (k == c.key) v = "";
      }
    }
    dir.Write("bad.isg", IsgText(f));
    ExpectRefused(dir, "bad.isg", c.message);
  }
  // The rows themselves, and the header's frame.
  const std::string good = IsgText(Isg20(n));
  const std::size_t data = good.find("end_of_head");
  // The end_of_head line runs on with "=" signs, so the data starts after the next line break. The
  // row cut out below keeps its own line break, which lets the cases append it or take off its
  // length as it is.
  const std::size_t firstRow = good.find('\n', data) + 1;
  const std::size_t secondRow = good.find('\n', firstRow) + 1;
  const std::string row = good.substr(firstRow, secondRow - firstRow);
  std::string twice = good;
  // The repeated line carries the same value, 12, so the file can be refused for the repetition
  // but not for a contradiction.
  twice.insert(good.find("nrows"), "nrows          = 12\n");
  std::string mixed = IsgText(Isg20(n));
  {
    // Columns as cells: lon limits moved out by half a spacing.
    IsgFile f = Isg20(n);
    // Longitudes now span 7.5 / 0.25 = 30 steps for 30 columns, which is right for cells, while
    // latitudes still span 11 steps for 12 rows, which is right for nodes. Either axis is sound
    // alone, so the refusal has to come from comparing them.
    SetKey(f, "lon min", Number("%.6f", n.west - 0.125));
    SetKey(f, "lon max", Number("%.6f", n.Lon(n.columns - 1) + 0.125));
    mixed = IsgText(f);
  }
  // The cuts count bytes. Heights here have two digits before the point, so a value with its
  // leading space takes 10 bytes. Taking 12 off the end of the first row removes the line break,
  // the 30th value and one digit of the 29th, which stays a number: 29 values remain. A surface or
  // format giving another width would break these cases.
  struct TextCase {
    const char* what;
    std::string text;
    const char* message;
  } textCases[] = {
      {"a short row", good.substr(0, secondRow - 12) + "\n" + good.substr(secondRow),
       "holds 29 values, not ncols = 30"},
      {"a long row", good.substr(0, secondRow - 1) + " 1.0\n" + good.substr(secondRow),
       "holds 31 values, not ncols = 30"},
      {"a missing row", good.substr(0, good.size() - row.size()), "11 rows of values"},
      {"an extra row", good + row, "more rows than nrows = 12"},
      {"a value that is not a number", good.substr(0, firstRow) + " x" + good.substr(firstRow + 10),
       "is not a number"},
      {"a key given twice", twice, "given twice"},
      {"no end of the header", good.substr(0, data), "end_of_head"},
      {"axes registered apart", mixed, "registered alike"},
      {"rows past the pole", IsgText(Isg20(Nodes{5.0, 88.0, 0.25, 0.25, 30, 12})),
       "ISG file: rows from latitude 88 to 90.75"},
  };
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.what);
    dir.Write("bad.isg", c.text);
    ExpectRefused(dir, "bad.isg", c.message);
  }
}

// ---- NGS .bin ----------------------------------------------------------------

void Put(std::vector<unsigned char>& b, const void* value, std::size_t size, bool bigEndian) {
  const auto* p = static_cast<const unsigned char*>(value);
  // Bytes are copied in memory order for little-endian and reversed for big-endian, which holds on
  // a little-endian host. There an int32 of 1 becomes 01 00 00 00 or 00 00 00 01.
  for (std::size_t i = 0; i < size; ++i) b.push_back(p[bigEndian ? size - 1 - i : i]);
}

// The field's width is the size of T, so the casts and braces at the calls set the file layout. A
// plain 0 in place of std::int16_t{0} would write four bytes and shift all that follows.
template <typename T>
void PutValue(std::vector<unsigned char>& b, T v, bool bigEndian) {
  Put(b, &v, sizeof v, bigEndian);
}

std::vector<unsigned char> NgsBytes(const Nodes& n, bool bigEndian, std::int32_t kind = 1) {
  std::vector<unsigned char> b;
  // Latitude comes first in both pairs, the reverse of the order in Nodes. Four doubles and three
  // int32 make a header of 32 + 12 = 44 bytes.
  for (const double v : {n.south, n.west, n.latStep, n.lonStep}) PutValue(b, v, bigEndian);
  for (const std::int32_t v : {n.rows, n.columns, kind}) PutValue(b, v, bigEndian);
  // Rows go out from the south, unlike in the ISG and BYN writers, so the row index needs no
  // turning round.
  for (int row = 0; row < n.rows; ++row) {
    for (int col = 0; col < n.columns; ++col) {
      PutValue(b, static_cast<float>(Surface(n.Lon(col), n.Lat(row))), bigEndian);
    }
  }
  return b;
}

TEST(NgsReader, ValidFilesImportAtTheRightPlace) {
  // The steps differ between the axes, and so do the counts, so a reader that swapped latitude and
  // longitude would not pass.
  const Nodes conus{235.0, 24.0, 0.5, 0.25, 40, 20};
  const Nodes west350{350.0, 40.0, 0.5, 0.5, 40, 12};  // 350 ... 369.5
  const Nodes negative{-10.0, -5.0, 0.25, 0.25, 30, 12};
  struct Case {
    const char* what;
    const char* name;
    Nodes nodes;
    bool bigEndian;
  } cases[] = {
      {"little-endian, 0 ... 360 longitudes", "g.bin", conus, false},
      {"big-endian", "big.bin", conus, true},
      {"west edge 350, east edge 369.5", "across.bin", west350, false},
      {"negative west edge", "negative.bin", negative, true},
      {"told by its content, not its name", "geoid.dat", conus, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write(c.name, NgsBytes(c.nodes, c.bigEndian));
    ExpectImportedAt(dir, c.name, c.nodes, 1e-5);
  }
}

TEST(NgsReader, InvalidFilesAreRefusedNamingTheField) {
  const Nodes n{235.0, 24.0, 0.5, 0.25, 40, 20};
  std::vector<unsigned char> shortFile = NgsBytes(n, false);
  // Four bytes are one float sample. The full file has 44 + 40 * 20 * 4 = 3244 bytes, and this one
  // and the longer one below miss that by a single sample either way.
  shortFile.resize(shortFile.size() - 4);
  std::vector<unsigned char> longFile = NgsBytes(n, false);
  longFile.resize(longFile.size() + 4);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* message;
  } cases[] = {
      {"integer samples", NgsBytes(n, false, 2), "ikind"},
      {"a file too short", shortFile, "its header calls for"},
      {"a file too long", longFile, "its header calls for"},
      {"zero spacing", NgsBytes(Nodes{235.0, 24.0, 0.0, 0.25, 40, 20}, false), "spacings"},
      {"rows past the pole", NgsBytes(Nodes{235.0, 85.0, 0.5, 0.5, 40, 20}, true), "latitude"},
      {"a header cut short", std::vector<unsigned char>(20, 1), "shorter than an NGS header"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("bad.bin", c.bytes);
    ExpectRefused(dir, "bad.bin", c.message);
  }
}

// ---- BYN -------------------------------------------------------------------

struct BynFile {
  Nodes nodes;
  // The header's byte order is set apart from that of the data, which follows byteOrder, so the
  // two can be mixed in one file.
  bool headerBig = false;
  std::int16_t byteOrder = 1;  // of the data: 1 little-endian, 0 big-endian
  std::int16_t sizeOf = 4;
  // Heights are multiplied by this before they are rounded to integers. With 2-byte samples 1000
  // is too much: a height of 37 m would become 37000, past the int16 limit of 32767, so the int16
  // fixture uses 100.
  double factor = 1000.0;
  std::int16_t type = 1;
  std::int16_t subType = 0;
  std::int16_t description = 0;
  std::int16_t scale = 0;
  std::vector<std::pair<int, int>> missing;
};

BynFile Byn(const Nodes& nodes, bool headerBig = false, std::int16_t byteOrder = 1,
            std::int16_t sizeOf = 4, double factor = 1000.0) {
  BynFile f;
  f.nodes = nodes;
  f.headerBig = headerBig;
  f.byteOrder = byteOrder;
  f.sizeOf = sizeOf;
  f.factor = factor;
  return f;
}

std::vector<unsigned char> BynBytes(const BynFile& f) {
  const Nodes& n = f.nodes;
  // Counts per degree: 3600 for seconds, 3600000 for thousandths. The steps are stored as int16,
  // so with scale 1 a step of 1/120 degree is 30000 and fits, while 0.25 degree would be 900000
  // and would not.
  const double unit = 3600.0 * (f.scale == 1 ? 1000.0 : 1.0);
  const bool be = f.headerBig;
  std::vector<unsigned char> b;
  // The order is south, north, west, east, and the limits are the outer nodes themselves, not the
  // edges of cells.
  for (const double v : {n.south, n.Lat(n.rows - 1), n.west, n.Lon(n.columns - 1)}) {
    PutValue(b, static_cast<std::int32_t>(std::lround(v * unit)), be);
  }
  PutValue(b, static_cast<std::int16_t>(std::lround(n.latStep * unit)), be);
  PutValue(b, static_cast<std::int16_t>(std::lround(n.lonStep * unit)), be);
  PutValue(b, std::int16_t{0}, be);  // global
  PutValue(b, f.type, be);
  PutValue(b, f.factor, be);
  PutValue(b, f.sizeOf, be);
  PutValue(b, std::int16_t{2}, be);  // CGVD2013
  PutValue(b, std::int32_t{0}, be);  // spare
  PutValue(b, f.description, be);
  PutValue(b, f.subType, be);
  PutValue(b, std::int16_t{1}, be);  // NAD83(CSRS)
  PutValue(b, std::int16_t{0}, be);  // GRS80
  PutValue(b, f.byteOrder, be);
  PutValue(b, f.scale, be);
  PutValue(b, 62636856.88, be);
  PutValue(b, 3.986e14, be);
  PutValue(b, std::int16_t{0}, be);
  PutValue(b, std::int16_t{2005}, be);
  PutValue(b, 2010.0f, be);
  PutValue(b, std::int16_t{0}, be);
  PutValue(b, std::int16_t{0}, be);
  // The fields above must add up to the 80-byte header, so one written in the wrong width is
  // caught here. EXPECT is needed because ASSERT does not compile in a function that returns a
  // value.
  EXPECT_EQ(b.size(), 80u);
  const bool dataBig = f.byteOrder == 0;
  for (int line = 0; line < n.rows; ++line) {
    const int row = n.rows - 1 - line;
    for (int col = 0; col < n.columns; ++col) {
      bool missing = false;
      for (const auto& [c, r] : f.missing) missing = missing || (c == col && r == row);
      // Rounding to a whole count loses up to half a unit: 0.0005 m at a factor of 1000 and 0.005
      // m at 100. The tolerances of 6e-4 and 6e-3 in the tests rest on this.
      const double v = std::round(Surface(n.Lon(col), n.Lat(row)) * f.factor);
      if (f.sizeOf == 2) {
        // The mark for a missing node is a fixed 32767 in 2-byte samples, whereas in 4-byte
        // samples it grows with the factor: 9999 * 1000 = 9999000.
        PutValue(b, static_cast<std::int16_t>(missing ? 32767 : v), dataBig);
      } else {
        PutValue(b, static_cast<std::int32_t>(missing ? 9999.0 * f.factor : v), dataBig);
      }
    }
  }
  return b;
}

TEST(BynReader, ValidFilesImportAtTheRightPlace) {
  const Nodes canada{-140.0, 45.0, 0.5, 0.25, 40, 20};
  BynFile little = Byn(canada);
  BynFile big = Byn(canada, true, 0);
  BynFile mixedOrders = Byn(canada, false, 0);
  BynFile shortSamples = Byn(canada, true, 0, 2, 100.0);
  BynFile anomaly = little;
  anomaly.subType = 1;
  BynFile scaled = little;
  scaled.scale = 1;
  // This case needs finer nodes than `canada`, whose steps in thousandths of seconds would
  // overflow the int16 fields.
  scaled.nodes = Nodes{-75.0, 45.0, 1.0 / 120.0, 1.0 / 120.0, 30, 12};  // 30 arc seconds
  struct Case {
    const char* what;
    const char* name;
    BynFile file;
    double tolerance;
  } cases[] = {
      {"little-endian header and data, int32 mm", "le.byn", little, 6e-4},
      {"big-endian header and data", "be.byn", big, 6e-4},
      {"little-endian header, big-endian data", "mixed.byn", mixedOrders, 6e-4},
      {"int16 cm", "short.byn", shortSamples, 6e-3},
      {"height anomalies", "anomaly.byn", anomaly, 6e-4},
      {"boundaries in thousandths of seconds", "scaled.byn", scaled, 6e-4},
      {"told by its content, not its name", "geoid.grid", little, 6e-4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write(c.name, BynBytes(c.file));
    ExpectImportedAt(dir, c.name, c.file.nodes, c.tolerance);
  }
  BynFile holed = little;
  holed.missing = {{3, 4}};
  BynFile holedShort = shortSamples;
  holedShort.missing = {{3, 4}};
  // Both sample sizes are run because they mark a missing node differently. The two passes write
  // the same out.grd, hence the --force.
  for (const BynFile& f : {holed, holedShort}) {
    dir.Write("holed.byn", BynBytes(f));
    const CommandRun run =
        Import({dir.Path("holed.byn"), dir.Path("out.grd"), "--force", "--fill", "1.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("filled: 1 nodes"), std::string::npos) << run.out;
    EXPECT_EQ(FloatGridFile{test::ReadBytes(dir.Path("out.grd"))}.Cell(3, 4), 1.5f);
  }
}

TEST(BynReader, InvalidFilesAreRefusedNamingTheField) {
  const Nodes canada{-140.0, 45.0, 0.5, 0.25, 40, 20};
  BynFile deflections = Byn(canada);
  deflections.type = 2;
  BynFile errors = Byn(canada);
  errors.description = 1;
  BynFile dem = Byn(canada);
  dem.type = 5;
  BynFile subType = Byn(canada);
  subType.subType = 4;
  BynFile noFactor = Byn(canada);
  noFactor.factor = 0.0;
  std::vector<unsigned char> cut = BynBytes(Byn(canada));
  // One int32 sample is gone, leaving 3276 of 80 + 800 * 4 = 3280 bytes, while the header still
  // describes 40 by 20 nodes.
  cut.resize(cut.size() - 4);
  struct Case {
    const char* what;
    // Whole files are kept here rather than BynFile parts, since the two short ones cannot come
    // from BynBytes alone. The 60 zero bytes stop before the 80 that the header needs.
    std::vector<unsigned char> bytes;
    const char* message;
  } cases[] = {
      {"deflections of the vertical", BynBytes(deflections), "data type 2"},
      {"elevations", BynBytes(dem), "data type 5"},
      {"error estimates", BynBytes(errors), "data description 1"},
      {"another sub-type", BynBytes(subType), "sub-type 4"},
      {"a factor of 0", BynBytes(noFactor), "factor"},
      {"a file too short", cut, "no reading of the boundaries"},
      {"a header cut short", std::vector<unsigned char>(60, 0), "shorter than a BYN header"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("bad.byn", c.bytes);
    ExpectRefused(dir, "bad.byn", c.message);
  }
}

}  // namespace
}  // namespace hovra::cli
