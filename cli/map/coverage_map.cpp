#include "cli/map/coverage_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/map/glyphs.h"

namespace hovra::cli {

namespace {

constexpr Colour kBuiltInGrey = {170, 170, 170};
constexpr Colour kPaper = {255, 255, 255};
constexpr Colour kInk = {0, 0, 0};

// Legend: a swatch and a label per slot, in rows below the map.
constexpr int kMargin = 6;
constexpr int kSwatch = 9;
constexpr int kEntryHeight = 13;
constexpr int kCharWidth = kGlyphColumns + 1;

// Degrees east from the west edge to the east edge, in (0, 360]: an east
// edge at or west of the west edge crosses the 180-degree meridian, and a
// region of a whole turn or more (180 to -180, -360 to 360) is one turn.
double LongitudeSpan(const MapRequest& r) {
  double span = r.east - r.west;
  if (span <= 0.0) span += 360.0;
  return span > 0.0 && span <= 360.0 ? span : 360.0;
}

Colour FromHsv(double hue, double saturation, double value) {
  const double c = value * saturation;
  const double h = hue / 60.0;
  const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = c, g = x;
  } else if (h < 2) {
    r = x, g = c;
  } else if (h < 3) {
    g = c, b = x;
  } else if (h < 4) {
    g = x, b = c;
  } else if (h < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  const double m = value - c;
  const auto byte = [m](double v) {
    return static_cast<unsigned char>(std::lround((v + m) * 255));
  };
  return {byte(r), byte(g), byte(b)};
}

void Put(Picture& p, int x, int y, const Colour& colour) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  std::memcpy(&p.rgb[3 * (static_cast<std::size_t>(y) * p.width + x)], colour.data(), 3);
}

void FillBox(Picture& p, int x, int y, int w, int h, const Colour& colour) {
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) Put(p, x + dx, y + dy, colour);
  }
}

void DrawText(Picture& p, int x, int y, const std::string& text, const Colour& ink) {
  for (const char c : text) {
    const unsigned char* rows = GlyphRows(c);
    for (int r = 0; r < kGlyphRows; ++r) {
      for (int col = 0; col < kGlyphColumns; ++col) {
        if ((rows[r] >> (kGlyphColumns - 1 - col)) & 1) Put(p, x + col, y + r, ink);
      }
    }
    x += kCharWidth;
  }
}

// A side has at most 13 graticule lines (360 degrees at 30, or under 7.5
// parts of any smaller step); the bound keeps the loops finite whatever the
// doubles do.
constexpr int kMostGraticuleLines = 64;

// A multiple of the step as a label: its size with as many decimals as the
// step needs, and the hemisphere letter (none at zero).
std::string DegreeLabel(double degrees, double step, char positive, char negative) {
  int decimals = 0;
  for (double s = step; decimals < 6 && std::fabs(s - std::round(s)) > 1e-6; s *= 10.0) {
    ++decimals;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(degrees));
  std::string label = text;
  if (std::fabs(degrees) >= 0.5 * step) label += degrees > 0 ? positive : negative;
  return label;
}

struct Box {
  int x, y, w, h;
  bool Touches(const Box& o) const {
    return x <= o.x + o.w && o.x <= x + w && y <= o.y + o.h && o.y <= y + h;
  }
};

// The label's text at (x, y) on a paper box one pixel wider all round, unless
// the box leaves the map or touches a label already placed.
void PlaceLabel(Picture& p, int x, int y, const std::string& text, std::vector<Box>& placed) {
  const Box box{x - 1, y - 1, static_cast<int>(text.size()) * kCharWidth + 1, kGlyphBaseline + 2};
  if (box.x < 0 || box.y < 0 || box.x + box.w > p.width || box.y + box.h > p.mapHeight) return;
  for (const Box& other : placed) {
    if (box.Touches(other)) return;
  }
  placed.push_back(box);
  FillBox(p, box.x, box.y, box.w, box.h, kPaper);
  DrawText(p, x, y, text, kGraticuleColour);
}

// The multiples of the step in [from, from + span), each with its pixel
// along a side of `pixels` pixels (0 at `from`); the first pixel is left out.
template <typename Visit>
void GraticuleLines(double from, double span, double step, int pixels, Visit visit) {
  const double first = std::ceil(from / step);
  for (int i = 0; i < kMostGraticuleLines; ++i) {
    const double degrees = (first + i) * step;
    const double along = (degrees - from) / span * pixels;
    if (!(along < pixels)) break;
    // Pixel 0, the edge, has no line; along is checked before it is cast.
    if (along >= 1.0) visit(degrees, static_cast<int>(along));
  }
}

void DrawGraticule(Picture& p, const MapRequest& request) {
  const double step = GraticuleStep(request);
  if (step == 0.0) return;
  const double lonSpan = LongitudeSpan(request);
  const double latSpan = request.north - request.south;
  std::vector<int> columns, rows;
  std::vector<std::string> lonLabels, latLabels;
  GraticuleLines(request.west, lonSpan, step, p.width, [&](double lon, int x) {
    double east = std::remainder(lon, 360.0);
    if (east <= -180.0) east += 360.0;
    std::string label = DegreeLabel(east, step, 'E', 'W');
    if (std::fabs(std::fabs(east) - 180.0) < 0.5 * step) label.pop_back();  // 180, no letter
    columns.push_back(x);
    lonLabels.push_back(label);
  });
  // Latitude lines counted down from the north edge.
  GraticuleLines(-request.north, latSpan, step, p.mapHeight, [&](double minusLat, int y) {
    rows.push_back(y);
    latLabels.push_back(DegreeLabel(-minusLat, step, 'N', 'S'));
  });
  for (const int x : columns) FillBox(p, x, 0, 1, p.mapHeight, kGraticuleColour);
  for (const int y : rows) FillBox(p, 0, y, p.width, 1, kGraticuleColour);
  std::vector<Box> placed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PlaceLabel(p, 2, rows[i] - kGlyphBaseline - 1, latLabels[i], placed);
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    PlaceLabel(p, columns[i] + 3, p.mapHeight - kGlyphBaseline - 2, lonLabels[i], placed);
  }
}

struct LegendEntry {
  Colour colour;
  std::string label;
};

std::vector<LegendEntry> LegendEntries(const GeoidEngine& engine) {
  std::vector<LegendEntry> entries;
  for (std::int32_t slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    ::GridFileRecord record;
    if (!engine.GetRecord(slot, &record)) continue;
    std::string name(record.name, ::strnlen(record.name, sizeof record.name));
    for (char& c : name) c = (c >= 32 && c <= 126) ? c : '?';
    const bool builtIn = record.kind == HOVRA_KIND_BUILT_IN;
    entries.push_back({SlotColour(slot, record.kind),
                       std::to_string(slot) + " " + name + (builtIn ? " (10-degree model)" : "")});
  }
  return entries;
}

// Where each entry goes, in rows that fit the width; the legend's height.
int LayOutLegend(const std::vector<LegendEntry>& entries, int width, std::vector<int>& xs,
                 std::vector<int>& ys) {
  int x = kMargin, y = kMargin;
  for (const LegendEntry& e : entries) {
    const int w = kSwatch + 4 + static_cast<int>(e.label.size()) * kCharWidth + 2 * kMargin;
    if (x > kMargin && x + w > width) {
      x = kMargin;
      y += kEntryHeight;
    }
    xs.push_back(x);
    ys.push_back(y);
    x += w;
  }
  return y + kEntryHeight + kMargin;
}

}  // namespace

Colour SlotColour(std::int32_t slot, unsigned char kind) {
  if (kind == HOVRA_KIND_BUILT_IN) return kBuiltInGrey;
  // Hues a golden angle apart stay far from each other for any number of
  // slots; two brightnesses in turn tell neighbours apart further.
  const double hue = std::fmod(static_cast<double>(slot) * 137.50776405, 360.0);
  return FromHsv(hue, 0.75, slot % 2 == 0 ? 0.95 : 0.7);
}

double GraticuleStep(const MapRequest& request) {
  const double side = std::max(LongitudeSpan(request), request.north - request.south);
  constexpr double kLargest[] = {30.0, 20.0, 10.0};
  for (const double step : kLargest) {
    if (side >= 3.0 * step) return step;
  }
  // 5, 2, 1 times a power of ten below 10 degrees, down to a millionth.
  for (int exponent = 0; exponent <= 6; ++exponent) {
    const double decade = std::pow(10.0, -exponent);
    for (const double mantissa : {5.0, 2.0, 1.0}) {
      if (side >= 3.0 * mantissa * decade) return mantissa * decade;
    }
  }
  return 0.0;
}

double MapHeight(const MapRequest& request) {
  return std::max(
      1.0, std::round(request.width * (request.north - request.south) / LongitudeSpan(request)));
}

void PixelCentre(const MapRequest& request, std::int32_t mapHeight, std::int32_t x, std::int32_t y,
                 double& lon, double& lat) {
  lon = std::remainder(request.west + (x + 0.5) * LongitudeSpan(request) / request.width, 360.0);
  if (lon <= -180.0) lon += 360.0;
  lat = request.north - (y + 0.5) * (request.north - request.south) / mapHeight;
}

Picture DrawCoverageMap(const GeoidEngine& engine, const MapRequest& request) {
  Picture p;
  p.width = request.width;
  p.mapHeight = static_cast<std::int32_t>(MapHeight(request));
  const std::vector<LegendEntry> entries = LegendEntries(engine);
  std::vector<int> xs, ys;
  const int legendHeight = LayOutLegend(entries, p.width, xs, ys);
  p.height = p.mapHeight + legendHeight;
  p.rgb.assign(3 * static_cast<std::size_t>(p.width) * p.height, 255);
  std::vector<EnginePosition> line(static_cast<std::size_t>(p.width));
  std::vector<EngineAnswer> answers(line.size());
  for (std::int32_t y = 0; y < p.mapHeight; ++y) {
    for (std::int32_t x = 0; x < p.width; ++x) {
      PixelCentre(request, p.mapHeight, x, y, line[x].lon, line[x].lat);
    }
    engine.LookupBatch(line, answers);
    for (std::int32_t x = 0; x < p.width; ++x) {
      Put(p, x, y, answers[x].slot < 0 ? kPaper : SlotColour(answers[x].slot, answers[x].kind));
    }
  }
  DrawGraticule(p, request);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int y = p.mapHeight + ys[i];
    FillBox(p, xs[i], y, kSwatch, kSwatch, entries[i].colour);
    DrawText(p, xs[i] + kSwatch + 4, y + 1, entries[i].label, kInk);
  }
  return p;
}

}  // namespace hovra::cli
