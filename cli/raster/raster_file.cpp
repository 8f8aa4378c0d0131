#include "cli/raster/raster_file.h"

#include "cli/raster/gdal_setup.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <memory>

namespace hovra::cli {

namespace {

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(static_cast<GDALDatasetH>(dataset)); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// A dataset in memory with `bands` bands of `type`.
Dataset MemoryDataset(std::int32_t width, std::int32_t height, int bands, GDALDataType type) {
  GDALDriverH memory = GDALGetDriverByName("MEM");
  if (memory == nullptr) return nullptr;
  return Dataset(GDALCreate(memory, "", width, height, bands, type, nullptr));
}

std::string LonLatWkt() {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  std::string wkt;
  char* text = nullptr;
  if (OSRImportFromEPSG(srs, 4326) == OGRERR_NONE && OSRExportToWkt(srs, &text) == OGRERR_NONE) {
    wkt = text;
  }
  CPLFree(text);
  OSRDestroySpatialReference(srs);
  return wkt;
}

// Copies `source` into a new file at `path` in the format of `driver`, and
// checks that the format wrote that one file only.
bool CopyTo(GDALDriverH driver, const std::string& path, GDALDatasetH source, std::string& error) {
  Dataset copy(GDALCreateCopy(driver, path.c_str(), source, FALSE, nullptr, nullptr, nullptr));
  if (copy == nullptr) {
    error = GdalMessage(path + ": GDAL cannot write it");
    return false;
  }
  char** files = GDALGetFileList(copy.get());
  const bool single = files != nullptr && files[0] != nullptr && files[1] == nullptr;
  CSLDestroy(files);
  copy.reset();
  if (!single) {
    GDALDeleteDataset(driver, path.c_str());
    error = path + ": the " + GDALGetDriverShortName(driver) +
            " format writes more than one file; choose another";
    return false;
  }
  if (CPLGetLastErrorType() >= CE_Failure) {
    error = GdalMessage(path + ": writing failed");
    return false;
  }
  return true;
}

GDALDriverH WritableDriver(const std::string& format, std::string& error) {
  UseGdal();
  GDALDriverH driver = GDALGetDriverByName(format.c_str());
  if (driver == nullptr || GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) == nullptr ||
      (GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr) == nullptr &&
       GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) == nullptr)) {
    error = "GDAL cannot write the format '" + format + "' (formats: " + WritableRasterFormats() +
            ")";
    return nullptr;
  }
  return driver;
}

}  // namespace

bool WriteFloatRaster(const std::string& path, const std::string& format,
                      const FloatRaster& raster, std::string& error) {
  GDALDriverH driver = WritableDriver(format, error);
  if (driver == nullptr) return false;
  CPLErrorReset();
  Dataset memory = MemoryDataset(raster.width, raster.height, 1, GDT_Float32);
  if (memory == nullptr) {
    error = GdalMessage("GDAL cannot hold the raster");
    return false;
  }
  double transform[6];
  for (int i = 0; i < 6; ++i) transform[i] = raster.transform[static_cast<std::size_t>(i)];
  GDALSetGeoTransform(memory.get(), transform);
  const std::string wkt = LonLatWkt();
  if (!wkt.empty()) GDALSetProjection(memory.get(), wkt.c_str());
  GDALRasterBandH band = GDALGetRasterBand(memory.get(), 1);
  GDALSetRasterNoDataValue(band, raster.noData);
  if (GDALRasterIO(band, GF_Write, 0, 0, raster.width, raster.height,
                   const_cast<float*>(raster.values.data()), raster.width, raster.height,
                   GDT_Float32, 0, 0) != CE_None) {
    error = GdalMessage("GDAL cannot hold the raster");
    return false;
  }
  return CopyTo(driver, path, memory.get(), error);
}

bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<unsigned char>& rgb, std::string& error) {
  GDALDriverH driver = WritableDriver("PNG", error);
  if (driver == nullptr) return false;
  CPLErrorReset();
  Dataset memory = MemoryDataset(width, height, 3, GDT_Byte);
  if (memory == nullptr) {
    error = GdalMessage("GDAL cannot hold the picture");
    return false;
  }
  for (int b = 0; b < 3; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(memory.get(), b + 1);
    // Pixels three bytes apart, lines 3 * width apart, from this band's byte.
    if (GDALRasterIO(band, GF_Write, 0, 0, width, height,
                     const_cast<unsigned char*>(rgb.data()) + b, width, height, GDT_Byte, 3,
                     3 * width) != CE_None) {
      error = GdalMessage("GDAL cannot hold the picture");
      return false;
    }
  }
  return CopyTo(driver, path, memory.get(), error);
}

std::string WritableRasterFormats() {
  UseGdal();
  std::string names;
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    GDALDriverH driver = GDALGetDriver(i);
    if (GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) == nullptr) continue;
    if (GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr) == nullptr &&
        GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) == nullptr) {
      continue;
    }
    const std::string name = GDALGetDriverShortName(driver);
    if (name == "MEM") continue;
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

}  // namespace hovra::cli
