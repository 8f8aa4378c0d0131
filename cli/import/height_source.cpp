#include "cli/import/height_source.h"

#include <cmath>

#include "cli/common/file_extension.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"
#if defined(HOVRA_HAVE_GDAL)
#include "cli/raster/raster_source.h"
#endif

namespace hovra::cli {

namespace {

class GtxSource final : public HeightSource {
 public:
  ~GtxSource() override {
    if (file_ >= 0) os::Close(file_);
  }
  bool Open(const std::string& path, std::string& error) {
    return OpenGtx(path, file_, geometry_, error);
  }
  const SourceGeometry& geometry() const override { return geometry_; }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    return ReadGtxHeights(file_, geometry_, row, firstColumn, count, heights);
  }
  bool IsNoData(float height) const override {
    return height == kGtxNoData || !std::isfinite(height);
  }

 private:
  os::Handle file_ = os::kNoHandle;
  SourceGeometry geometry_;
};

#if defined(HOVRA_HAVE_GDAL)
class GdalSource final : public HeightSource {
 public:
  bool Open(const std::string& path, int band, bool bandChosen, std::string& error) {
    if (!raster_.Open(path, band, bandChosen, error)) return false;
    return CheckSourceGeometry(raster_.geometry(), path + " (" + raster_.format() + ")", error);
  }
  const SourceGeometry& geometry() const override { return raster_.geometry(); }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    return raster_.ReadHeights(row, firstColumn, count, heights);
  }
  bool IsNoData(float height) const override { return raster_.IsNoData(height); }
  std::string ReadFailure() const override { return raster_.readFailure(); }
  std::string UnitText() const override { return raster_.unitText(); }

 private:
  RasterSource raster_;
};
#endif

}  // namespace

bool ReadsRasterFormats() {
#if defined(HOVRA_HAVE_GDAL)
  return true;
#else
  return false;
#endif
}

std::unique_ptr<HeightSource> OpenHeightSource(const std::string& path, int band,
                                               std::string& error, bool bandChosen) {
  static_cast<void>(bandChosen);  // a GTX file has one band
  if (HasExtension(path, ".gtx") || !ReadsRasterFormats()) {
    if (band != 1) {
      error = path + ": a GTX file has one band";
      return nullptr;
    }
    auto gtx = std::make_unique<GtxSource>();
    if (!gtx->Open(path, error)) return nullptr;
    return gtx;
  }
#if defined(HOVRA_HAVE_GDAL)
  // A regular file, checked without blocking, before GDAL opens it.
  const os::Handle probe = os::OpenForReading(path.c_str());
  if (probe < 0) {
    error = path + ": cannot be opened for reading: " + os::DescribeOpenFailure(path.c_str());
    return nullptr;
  }
  os::Close(probe);
  auto raster = std::make_unique<GdalSource>();
  if (!raster->Open(path, band, bandChosen, error)) return nullptr;
  return raster;
#else
  return nullptr;
#endif
}

}  // namespace hovra::cli
