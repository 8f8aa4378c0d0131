// Heights of a raster moved between the ellipsoid and the geoid, pixel by
// pixel: h = H + N towards ellipsoidal heights, H = h - N towards
// orthometric heights, with N the geoid height the engine gives at the
// pixel's centre. The arithmetic is done in double; the result is narrowed
// to the output's type afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "hovra_engine.h"

namespace hovra::cli {

enum class HeightDirection {
  kToEllipsoidal,  // h = H + N
  kToOrthometric,  // H = h - N
};

// A band's values as GDAL gives them (raw) and what they mean: height =
// raw * scale + offset in metres; a raw value equal to the no-data value, and
// NaN whatever the no-data value, has no height.
struct BandValues {
  double scale = 1.0;
  double offset = 0.0;
  bool hasNoData = false;
  double noData = 0.0;
};

// What a conversion met.
struct ShiftCounts {
  std::int64_t pixels = 0;      // pixels read
  std::int64_t noData = 0;      // no-data in the input, no-data in the output
  std::int64_t coarse = 0;      // answered by the built-in model
  std::int64_t unanswered = 0;  // no position, no grid (with the built-in model
                                // refused): no-data in the output
  std::int64_t offEarth = 0;    // of the unanswered, those with no position on the Earth
  void Add(const ShiftCounts& other);
};

// The shifted height of one pixel in metres.
inline double ShiftHeight(HeightDirection direction, double height, double geoid) {
  return direction == HeightDirection::kToEllipsoidal ? height + geoid : height - geoid;
}

// Whether a raw value has no height.
bool IsNoData(const BandValues& band, double raw);

// A line's raw values: Float32 for a band of Float32 values, each taken as
// the double it is, else doubles.
using RawLine = std::variant<std::span<const float>, std::span<const double>>;

// The pixels of one line whose raw values have a height, by index.
void HeightPixels(const BandValues& band, RawLine raw, std::vector<std::int32_t>& pixels);

// The engine's answers for the pixels of a line that have a height, in
// order, as GeoidEngine::LookupColumns gives them.
struct LineAnswers {
  std::vector<double> height;
  std::vector<std::int32_t> slot;
  std::vector<unsigned char> kind;
};

// Writes the shifted height of every pixel of a line to `out` (raw values
// `raw`; answer k is the engine's for pixel `pixels[k]`, at `lon[k]`,
// `lat[k]`) and `outNoData` where a pixel has none or got no answer, each
// value computed in double and stored in OUT's type: `doubleOutput` Float64,
// else Float32 (NarrowToFloat), raw.size() values in the machine's byte
// order. An answer of the built-in model counts as coarse, or as unanswered
// when `builtInAllowed` is false; `answered[slot]` is set for every slot
// that answered a pixel.
void ShiftLine(HeightDirection direction, const BandValues& band, RawLine raw,
               std::span<const std::int32_t> pixels, std::span<const double> lon,
               std::span<const double> lat, const LineAnswers& answers, bool builtInAllowed,
               double outNoData, bool doubleOutput, unsigned char* out,
               std::span<unsigned char> answered, ShiftCounts& counts);

}  // namespace hovra::cli
