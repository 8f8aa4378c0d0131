#include "cli/map/coverage_map.h"

#include <algorithm>
#include <cmath>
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

void DrawText(Picture& p, int x, int y, const std::string& text) {
  for (const char c : text) {
    const unsigned char* rows = GlyphRows(c);
    for (int r = 0; r < kGlyphRows; ++r) {
      for (int col = 0; col < kGlyphColumns; ++col) {
        if ((rows[r] >> (kGlyphColumns - 1 - col)) & 1) Put(p, x + col, y + r, kInk);
      }
    }
    x += kCharWidth;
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
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int y = p.mapHeight + ys[i];
    FillBox(p, xs[i], y, kSwatch, kSwatch, entries[i].colour);
    DrawText(p, xs[i] + kSwatch + 4, y + 1, entries[i].label);
  }
  return p;
}

}  // namespace hovra::cli
