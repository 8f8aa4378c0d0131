// What the raster tests' fixture writers share.
#pragma once

#include <gdal.h>

#include <string>

namespace hovra::test {

// Sets `dataset`'s coordinate system from `definition` as GDAL takes it
// ("EPSG:4326", "EPSG:4326+5773"). False when GDAL cannot read it.
bool SetCoordinateSystem(GDALDatasetH dataset, const std::string& definition);

}  // namespace hovra::test
