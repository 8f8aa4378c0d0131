/*
 * Turns one line of raw band values into shifted heights in the output's type. HeightPixels first
 * lists the columns that hold a height; ShiftLine then takes that list with a position and an
 * answer for each entry, and writes the whole line. Both unwrap the RawLine variant once per line,
 * so the loops over pixels run on a concrete type. Nothing is shared here: the caller passes in
 * the counts and grid marks, and ConvertDem's workers each keep their own until they are summed.
 */
#include "cli/dem/height_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

void ShiftCounts::Add(const ShiftCounts& other) {
  pixels += other.pixels;
  noData += other.noData;
  coarse += other.coarse;
  unanswered += other.unanswered;
  offEarth += other.offEarth;
}

// NaN is tested by itself because it equals nothing, not even a no-data value of NaN. The
// comparison is on the raw value, before scale and offset.
bool IsNoData(const BandValues& band, double raw) {
  return std::isnan(raw) || (band.hasNoData && raw == band.noData);
}

namespace {

template <typename Raw>
void HeightPixelsOf(const BandValues& band, std::span<const Raw> raw,
                    std::vector<std::int32_t>& pixels) {
  // Each index written, and kept by counting it: no branch a pixel.
  pixels.resize(raw.size());
  // With no-data in the middle of three values, slot 0 gets 0, slot 1 gets 1 and is then
  // overwritten by 2, and the list ends as 0, 2. `kept` never passes `c`, so each write stays
  // inside.
  std::size_t kept = 0;
  for (std::size_t c = 0; c < raw.size(); ++c) {
    pixels[kept] = static_cast<std::int32_t>(c);
    kept += IsNoData(band, raw[c]) ? 0 : 1;
  }
  pixels.resize(kept);
}

// `value` in OUT's type at value `c` of `out`.
template <typename T>
void Store(unsigned char* out, std::size_t c, double value) {
  T narrow;
  if constexpr (sizeof(T) == sizeof(double)) {
    narrow = value;
  } else {
    narrow = NarrowToFloat(value);
  }
  // Copied as bytes, since `out` is a plain byte buffer that need not be typed or aligned as T.
  std::memcpy(out + c * sizeof(T), &narrow, sizeof narrow);
}

// Two indexes run here: `k` counts the entries of `pixels` and reads `lon`, `lat` and `answers`,
// while `c`, the column, reads `raw` and writes `out`. Mixing them shifts heights sideways after
// the first no-data pixel.
template <typename T, typename Raw>
void ShiftInto(HeightDirection direction, const BandValues& band, std::span<const Raw> raw,
               std::span<const std::int32_t> pixels, std::span<const double> lon,
               std::span<const double> lat, const LineAnswers& answers, bool builtInAllowed,
               double outNoData, unsigned char* out, std::span<unsigned char> answered,
               ShiftCounts& counts) {
  counts.pixels += static_cast<std::int64_t>(raw.size());
  counts.noData += static_cast<std::int64_t>(raw.size() - pixels.size());
  // The pixels without a height; those without an answer below.
  if (pixels.size() < raw.size()) {
    // Fills the whole line; the loop below then overwrites each listed column.
    for (std::size_t c = 0; c < raw.size(); ++c) Store<T>(out, c, outNoData);
  }
  // Held in locals: the stores to `answered` and `out` may alias anything.
  const double scale = band.scale, offset = band.offset;
  const double* const heights = answers.height.data();
  const std::int32_t* const slots = answers.slot.data();
  const unsigned char* const kinds = answers.kind.data();
  std::int64_t coarse = 0, unanswered = 0, offEarth = 0;
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    const unsigned char kind = kinds[k];
    const bool builtIn = kind == HOVRA_KIND_BUILT_IN;
    const std::size_t c = static_cast<std::size_t>(pixels[k]);
    if (kind == HOVRA_KIND_EMPTY || (builtIn && !builtInAllowed)) {
      Store<T>(out, c, outNoData);
      ++unanswered;
      // The lookup's own range: |longitude| <= 360, |latitude| <= 90.
      const bool onEarth =
          std::islessequal(std::fabs(lon[k]), 360.0) && std::islessequal(std::fabs(lat[k]), 90.0);
      // islessequal is false for NaN, so a position that could not be computed counts as off the
      // Earth. Latitude 95 counts as well, longitude 350 does not. These pixels are also in
      // `unanswered`.
      offEarth += onEarth ? 0 : 1;
      continue;
    }
    coarse += builtIn ? 1 : 0;
    // The slot indexes `answered` directly, for built-in answers too, so it must lie within that
    // span.
    answered[static_cast<std::size_t>(slots[k])] = 1;
    // Scale and offset come before the shift: raw 1250 with scale 0.1 and offset 100 is a height
    // of 225.
    const double value = raw[c];
    Store<T>(out, c, ShiftHeight(direction, value * scale + offset, heights[k]));
  }
  counts.coarse += coarse;
  counts.unanswered += unanswered;
  counts.offEarth += offEarth;
}

}  // namespace

// `pixels` must be the list HeightPixels made from the same `raw`, since its length alone decides
// the no-data count and whether the line is filled first.
void ShiftLine(HeightDirection direction, const BandValues& band, RawLine raw,
               std::span<const std::int32_t> pixels, std::span<const double> lon,
               std::span<const double> lat, const LineAnswers& answers, bool builtInAllowed,
               double outNoData, bool doubleOutput, unsigned char* out,
               std::span<unsigned char> answered, ShiftCounts& counts) {
  std::visit(
      [&](auto values) {
        if (doubleOutput) {
          ShiftInto<double>(direction, band, values, pixels, lon, lat, answers, builtInAllowed,
                            outNoData, out, answered, counts);
        } else {
          ShiftInto<float>(direction, band, values, pixels, lon, lat, answers, builtInAllowed,
                           outNoData, out, answered, counts);
        }
      },
      raw);
}

void HeightPixels(const BandValues& band, RawLine raw, std::vector<std::int32_t>& pixels) {
  std::visit([&](auto values) { HeightPixelsOf(band, values, pixels); }, raw);
}

}  // namespace hovra::cli
