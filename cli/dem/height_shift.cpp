#include "cli/dem/height_shift.h"

#include <algorithm>
#include <cmath>

namespace hovra::cli {

void ShiftCounts::Add(const ShiftCounts& other) {
  pixels += other.pixels;
  noData += other.noData;
  coarse += other.coarse;
  unanswered += other.unanswered;
  offEarth += other.offEarth;
}

bool IsNoData(const BandValues& band, double raw) {
  return std::isnan(raw) || (band.hasNoData && raw == band.noData);
}

void HeightPixels(const BandValues& band, std::span<const double> raw,
                  std::vector<std::int32_t>& pixels) {
  pixels.clear();
  for (std::size_t c = 0; c < raw.size(); ++c) {
    if (!IsNoData(band, raw[c])) pixels.push_back(static_cast<std::int32_t>(c));
  }
}

void ShiftLine(HeightDirection direction, const BandValues& band, std::span<const double> raw,
               std::span<const std::int32_t> pixels, std::span<const double> lon,
               std::span<const double> lat, const LineAnswers& answers, bool builtInAllowed,
               double outNoData, std::span<double> out, std::span<unsigned char> answered,
               ShiftCounts& counts) {
  counts.pixels += static_cast<std::int64_t>(raw.size());
  counts.noData += static_cast<std::int64_t>(raw.size() - pixels.size());
  std::fill(out.begin(), out.end(), outNoData);
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    const unsigned char kind = answers.kind[k];
    const bool builtIn = kind == HOVRA_KIND_BUILT_IN;
    if (kind == HOVRA_KIND_EMPTY || (builtIn && !builtInAllowed)) {
      ++counts.unanswered;
      // The lookup's own range: |longitude| <= 360, |latitude| <= 90.
      const bool onEarth =
          std::islessequal(std::fabs(lon[k]), 360.0) && std::islessequal(std::fabs(lat[k]), 90.0);
      counts.offEarth += onEarth ? 0 : 1;
      continue;
    }
    counts.coarse += builtIn ? 1 : 0;
    answered[static_cast<std::size_t>(answers.slot[k])] = 1;
    const std::size_t c = static_cast<std::size_t>(pixels[k]);
    out[c] = ShiftHeight(direction, raw[c] * band.scale + band.offset, answers.height[k]);
  }
}

}  // namespace hovra::cli
