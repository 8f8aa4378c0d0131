// The built-in global geoid model: whole-metre heights on a 10-degree grid,
// read by bilinear interpolation. It answers wherever no grid file does.
#pragma once

#include <cstdint>

#include "hovra32.h"

namespace hovra {

inline constexpr int kModelRows = HOVRA_BUILT_IN_ROWS;        // latitudes -90, -80, ..., +90
inline constexpr int kModelColumns = HOVRA_BUILT_IN_COLUMNS;  // longitudes -180, ..., +180

struct BuiltInModel {
  std::int32_t heights[kModelRows][kModelColumns] = {};  // metres, [row][column]
};

// Fills the model with its constant values.
void BuildBuiltInModel(BuiltInModel& model);

// The model's height in metres at a longitude in (-180, 180] and a latitude
// in [-90, 90], degrees.
double GetBuiltInGeoHt(const BuiltInModel& model, double lon, double lat);

}  // namespace hovra
