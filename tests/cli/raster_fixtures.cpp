/*
 * Turns a coordinate system definition into WKT through a temporary OSR object and sets that text
 * on a GDAL dataset.
 */
#include "raster_fixtures.h"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

namespace hovra::test {

bool SetCoordinateSystem(GDALDatasetH dataset, const std::string& definition) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  bool good = OSRSetFromUserInput(srs, definition.c_str()) == OGRERR_NONE;
  if (good) {
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    good = GDALSetProjection(dataset, wkt) == CE_None;
    // OSRExportToWkt allocates the text, so it is freed here whether or not the dataset took it.
    CPLFree(wkt);
  }
  OSRDestroySpatialReference(srs);
  return good;
}

}  // namespace hovra::test
