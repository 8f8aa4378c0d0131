// The built-in global geoid model: whole-metre heights on a 10-degree grid,
// read by bilinear interpolation. It answers wherever no grid file does.
#pragma once

#include <cstdint>

namespace hovra {

inline constexpr int kModelRows = 19;     // latitudes -90, -80, ..., +90
inline constexpr int kModelColumns = 37;  // longitudes -180, -170, ..., +180

struct BuiltInModel {
  std::int32_t heights[kModelRows][kModelColumns] = {};  // metres, [row][column]
};

// Fills the model with its constant values.
void BuildBuiltInModel(BuiltInModel& model);

// The model's height in metres at a longitude in (-180, 180] and a latitude
// in [-90, 90], degrees.
double GetBuiltInGeoHt(const BuiltInModel& model, double lon, double lat);

}  // namespace hovra
