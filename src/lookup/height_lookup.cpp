#include "hovra/lookup/height_lookup.h"

#include <cmath>
#include <cstring>

#include "hovra/lookup/grid_interpolation.h"
#include "hovra/platform/names.h"

namespace hovra {

namespace {

// The bits of `x` without its sign: for doubles that are not NaN, their order
// is the order of the magnitudes.
std::uint64_t MagnitudeBits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits & 0x7FFF'FFFF'FFFF'FFFFu;
}

constexpr std::uint64_t kBits360 = 0x4076'8000'0000'0000u;    // 360.0
constexpr std::uint64_t kBits90 = 0x4056'8000'0000'0000u;     // 90.0
constexpr std::uint64_t kBitsFloor = 0x3BF0'0000'0000'0000u;  // 2^-64

// Whether a coordinate of magnitude bits `bits` is zero or at least 2^-64:
// then no step of the lookup on it underflows or meets a denormal.
bool IsQuietMagnitude(std::uint64_t bits) { return bits == 0 || bits >= kBitsFloor; }

// Whether `x` is zero or a finite, normal float, told from its bits.
bool IsQuietFloat(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0x7FFF'FFFFu;
  return bits == 0 || (bits >= 0x0080'0000u && bits < 0x7F80'0000u);
}

// Whether the coverage test on `record` computes on quiet values only: the
// differences and comparisons of finite, normal floats raise nothing but
// inexact.
bool IsQuietRecord(const CatalogueRecord& record) {
  return IsQuietFloat(record.header.lonOrigin) && IsQuietFloat(record.header.latOrigin) &&
         IsQuietFloat(record.lonExtent) && IsQuietFloat(record.latExtent);
}

// FindCoverGrid; with `quietOnly`, kNeedsFloatGuard at the first record
// reached that IsQuietRecord refuses.
template <bool quietOnly>
std::int32_t SearchCover(const GridTable& table, float lon, float lat) {
  for (std::int32_t slot = 0; slot < kTableSlots; ++slot) {
    const CatalogueRecord& record = table.slots[slot];
    if (record.kind == kKindEmpty) continue;
    if (quietOnly && !IsQuietRecord(record)) return kNeedsFloatGuard;
    if (!WithinAxis(lon, record.header.lonOrigin, record.lonExtent)) continue;
    if (!WithinAxis(lat, record.header.latOrigin, record.latExtent)) continue;
    // The first letter settles it for nearly every grid name, without the
    // call.
    const bool builtIn = os::AsciiUpper(record.name[0]) == os::AsciiUpper(kBuiltInName[0]) &&
                         os::EqualsIgnoringCase(record.name, kBuiltInName);
    return builtIn ? -1 : slot;
  }
  return -1;
}

}  // namespace

std::int32_t FindCoverGrid(const GridTable& table, float lon, float lat) {
  return SearchCover<false>(table, lon, lat);
}

std::int32_t GetDirGeoHt(GridTable& table, const BuiltInModel& model, const char* dir, double lon,
                         double lat, double* height, unsigned char* kind) {
  if (height == nullptr || kind == nullptr) return -1;
  *height = 0.0;
  if (!IsInLookupRange(lon, lat)) return -1;
  lon = NormaliseLongitude(lon);
  const auto gridHeight = [&table, dir](std::int32_t slot, double x, double y, double* h) {
    return GetGridGeoHt(table, dir, slot, x, y, h);
  };
  const std::int32_t slot = AnswerPosition(table, model, lon, lat, gridHeight, height);
  CatalogueRecord& record = table.slots[slot];
  record.used = 1;
  *kind = record.kind;
  return slot;
}

std::int32_t GetDirGeoHtUnguarded(GridTable& table, const BuiltInModel& model, double lon,
                                  double lat, double* height, unsigned char* kind) noexcept {
  if (height == nullptr || kind == nullptr) return -1;
  const std::uint64_t lonBits = MagnitudeBits(lon);
  const std::uint64_t latBits = MagnitudeBits(lat);
  // IsInLookupRange on the bits: NaNs and infinities lie above 360.
  if (lonBits > kBits360 || latBits > kBits90) {
    *height = 0.0;
    return -1;
  }
  if (!IsQuietMagnitude(lonBits) || !IsQuietMagnitude(latBits)) return kNeedsFloatGuard;
  lon = NormaliseLongitude(lon);
  if (SearchCover<true>(table, static_cast<float>(lon), static_cast<float>(lat)) != -1) {
    return kNeedsFloatGuard;
  }
  *height = GetBuiltInGeoHt(model, lon, lat);
  CatalogueRecord& record = table.slots[table.builtInIndex];
  record.used = 1;
  *kind = record.kind;
  return table.builtInIndex;
}

}  // namespace hovra
