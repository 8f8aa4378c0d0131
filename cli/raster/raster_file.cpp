/*
 * Turns values in memory into a checked file on disk, and settles beforehand which format it gets.
 * Both writers fill a MEM dataset, have the format's driver copy it into /vsimem/, append those
 * bytes to the open staging file, then open that file by its path and compare it with the input. A
 * step runs only when the one before it succeeded, and a failure sets `error` and returns false.
 * Datasets, the message handler and the in-memory directory belong to objects whose destructors
 * release them, so an early return needs no clean-up of its own.
 */
#include "cli/raster/raster_file.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "cli/raster/gdal_setup.h"
#include "cli/staging/staged_output.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace {

namespace cv = conversion;

// A GDALDatasetH is an untyped pointer, hence the unique_ptr to void with this deleter. GDALClose
// also flushes, so resetting a Dataset can still write and still raise GDAL messages.
struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(static_cast<GDALDatasetH>(dataset)); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// Compares whole words, ignoring case: in "Byte CFloat32" the word "Float32" is not found, though
// a substring search would find it. A null list holds no words.
bool ListsWord(const char* list, const char* word) {
  if (list == nullptr) return false;
  char** words = CSLTokenizeString(list);
  const bool found = CSLFindString(words, word) >= 0;
  CSLDestroy(words);
  return found;
}

// The driver `name` when this GDAL writes rasters of `type` with it into
// its in-memory file system; null otherwise.
GDALDriverH UsableDriver(const char* name, const char* type) {
  UseGdal();
  GDALDriverH driver = GDALGetDriverByName(name);
  // False for every item when the driver is unknown, so the test of `writes` below returns before
  // the metadata call that takes `driver` directly.
  const auto has = [&](const char* item) {
    return driver != nullptr && GDALGetMetadataItem(driver, item, nullptr) != nullptr;
  };
  // Either capability will do, because GDALCreateCopy falls back on Create for a driver that has
  // no copy routine of its own.
  const bool writes = has(GDAL_DCAP_CREATE) || has(GDAL_DCAP_CREATECOPY);
  if (!writes || !has(GDAL_DCAP_RASTER) || !has(GDAL_DCAP_VIRTUALIO) ||
      !ListsWord(GDALGetMetadataItem(driver, GDAL_DMD_CREATIONDATATYPES, nullptr), type)) {
    return nullptr;
  }
  return driver;
}

// A dataset in memory with `bands` bands of `type`.
Dataset MemoryDataset(std::int32_t width, std::int32_t height, int bands, GDALDataType type) {
  GDALDriverH memory = GDALGetDriverByName("MEM");
  if (memory == nullptr) return nullptr;
  return Dataset(GDALCreate(memory, "", width, height, bands, type, nullptr));
}

// WGS 84 as WKT, or an empty string when GDAL cannot look up or export EPSG:4326; WriteFloatRaster
// then sets no coordinate system. `text` starts null so that freeing it is harmless when the
// export was not reached.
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

// GDAL's messages while the object lives, kept from the terminal: the first
// warning or error, for the tool's own message.
class GdalMessages {
 public:
  // The handler gets this object's address, so the object must stay where it is, and copying is
  // deleted. GDAL keeps handlers on a stack: where two of these objects nest, the inner one
  // receives the messages, and they must go in reverse order of creation, which scopes ensure.
  GdalMessages() {
    CPLErrorReset();
    CPLPushErrorHandlerEx(&Keep, this);
  }
  ~GdalMessages() { CPLPopErrorHandler(); }
  GdalMessages(const GdalMessages&) = delete;
  GdalMessages& operator=(const GdalMessages&) = delete;

  bool any() const { return !first_.empty(); }
  std::string first() const { return any() ? first_ : "no reason given"; }

 private:
  // Debug output ranks below CE_Warning and is dropped. A warning without text is stored as "no
  // reason given", because any() tells from a non-empty `first_` that something was reported.
  static void CPL_STDCALL Keep(CPLErr type, CPLErrorNum, const char* text) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (type >= CE_Warning && self->first_.empty()) {
      self->first_ = text != nullptr && text[0] != '\0' ? text : "no reason given";
    }
  }
  std::string first_;
};

// A directory of GDAL's in-memory file system of this write's own, removed
// with all it holds when the object goes.
class MemoryDirectory {
 public:
  // The process ID and an atomic counter keep directories apart, also between threads: the first
  // two in process 4120 are /vsimem/hovra-4120-1 and /vsimem/hovra-4120-2.
  MemoryDirectory() {
    static std::atomic<unsigned> serial{0};
    path_ = "/vsimem/hovra-" + std::to_string(os::ProcessId()) + "-" + std::to_string(++serial);
  }
  ~MemoryDirectory() { VSIRmdirRecursive(path_.c_str()); }
  MemoryDirectory(const MemoryDirectory&) = delete;
  MemoryDirectory& operator=(const MemoryDirectory&) = delete;

  const std::string& path() const { return path_; }
  int EntryCount() const {
    char** entries = VSIReadDir(path_.c_str());
    const int count = CSLCount(entries);
    CSLDestroy(entries);
    return count;
  }

 private:
  std::string path_;
};

// Writes `source` as `driver` into memory, and its bytes to the open staging
// file of `to`. False with a message that names `to.target`.
bool WriteThrough(GDALDriverH driver, GDALDatasetH source, const RasterDestination& to,
                  std::string& error) {
  const std::string format = GDALGetDriverShortName(driver);
  // Declared before the dataset and the byte pointer below, so it outlives both; its destructor
  // frees the memory file that `bytes` points into.
  const MemoryDirectory memory;
  // The output's own file name, so that GDAL's messages read as the user's.
  const std::string inMemory =
      memory.path() + "/" + std::filesystem::path(to.target).filename().string();
  const auto named = [&](const std::string& text) {
    return ReplaceName(ReplaceName(text, inMemory, to.target), to.path, to.target);
  };
  {
    // This scope closes the copy while `messages` still listens, so a failure that shows only in
    // the final flush counts too. The FALSE argument (not strict) lets a driver approximate with a
    // warning, which the test below turns into a failure.
    GdalMessages messages;
    Dataset copy(
        GDALCreateCopy(driver, inMemory.c_str(), source, FALSE, nullptr, nullptr, nullptr));
    // Noted before the reset, after which `copy` is null whether or not GDAL made it.
    const bool made = copy != nullptr;
    copy.reset();  // closing it writes what remains
    if (!made || messages.any()) {
      // A warning (a type the format changes, a value it cannot hold) is an error.
      error = to.target + ": GDAL cannot write it as " + format + ": " + named(messages.first());
      return false;
    }
  }
  // Counted after the close, since a sidecar may be written only then. A file with its .aux.xml
  // gives 2 and is refused before a byte reaches the staging file.
  if (memory.EntryCount() != 1) {
    error = to.target + ": the " + format + " format writes more than one file; nothing is written";
    return false;
  }
  vsi_l_offset length = 0;
  // FALSE leaves the buffer with the in-memory file, so it must not be freed here.
  const GByte* bytes = VSIGetMemFileBuffer(inMemory.c_str(), &length, FALSE);
  if (bytes == nullptr) {
    error = to.target + ": GDAL cannot write it as " + format + ": no file came of it";
    return false;
  }
  if (os::Append(to.file, bytes, static_cast<std::size_t>(length)) < 0) {
    error = to.target + ": cannot be written (" + os::DescribeLastError() + ")";
    return false;
  }
  // Relies on the staging file having been empty: 100 bytes appended to a file that already held
  // 10 give 110, and the write is refused.
  if (os::FileSize(to.file) != static_cast<std::int64_t>(length)) {
    error = to.target + ": holds " + std::to_string(os::FileSize(to.file)) + " bytes of the " +
            std::to_string(length) + " written";
    return false;
  }
  return true;
}

// The file of `to` opened again through `driver`, with its size and band
// count checked; null with a message.
Dataset ReopenChecked(GDALDriverH driver, const RasterDestination& to, std::int32_t width,
                      std::int32_t height, int bands, GDALDataType type, std::string& error) {
  // Limiting the open to the driver that wrote the file keeps another driver from claiming it. The
  // type is asked of band 1 only, after the band count has matched.
  GdalMessages messages;
  const char* const drivers[] = {GDALGetDriverShortName(driver), nullptr};
  Dataset back(
      GDALOpenEx(to.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  const std::string failed = to.target + ": does not read back as written: ";
  if (back == nullptr) {
    error = failed + ReplaceName(messages.first(), to.path, to.target);
  } else if (GDALGetRasterXSize(back.get()) != width || GDALGetRasterYSize(back.get()) != height ||
             GDALGetRasterCount(back.get()) != bands) {
    error = failed + "another size";
  } else if (GDALGetRasterDataType(GDALGetRasterBand(back.get(), 1)) != type) {
    error = failed + "another type of value";
  } else {
    return back;
  }
  return nullptr;
}

// Whether `a` and `b` are the same to within what the formats' own
// arithmetic on a transform changes (GTX keeps the first node's centre).
bool NearlyEqual(double a, double b) {
  // The tolerance is relative above 1 and absolute below: 1.8e-7 for values near 180, 1e-9 for a
  // pixel size of 0.25. A NaN on either side compares as unequal.
  return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

bool ReadsBackAsWritten(GDALDriverH driver, const FloatRaster& raster, const RasterDestination& to,
                        std::string& error) {
  const Dataset back =
      ReopenChecked(driver, to, raster.width, raster.height, 1, GDT_Float32, error);
  if (back == nullptr) return false;
  const std::string failed = to.target + ": does not read back as written: ";
  double transform[6];
  GDALRasterBandH band = GDALGetRasterBand(back.get(), 1);
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  if (GDALGetGeoTransform(back.get(), transform) != CE_None) {
    error = failed + "it has no position";
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (!NearlyEqual(transform[i], raster.transform[static_cast<std::size_t>(i)])) {
      error = failed + "another position";
      return false;
    }
  }
  // Compared as floats because a format may store the value in single precision: 0.1 then comes
  // back as about 0.1000000015, which differs as a double but not as a float.
  if (hasNoData == 0 || static_cast<float>(noData) != static_cast<float>(raster.noData)) {
    error = failed + "another no-data value";
    return false;
  }
  std::vector<float> line(static_cast<std::size_t>(raster.width));
  for (std::int32_t y = 0; y < raster.height; ++y) {
    // A fresh object for each line, so that the reason given belongs to the line that failed.
    GdalMessages messages;
    if (GDALRasterIO(band, GF_Read, 0, y, raster.width, 1, line.data(), raster.width, 1,
                     GDT_Float32, 0, 0) != CE_None) {
      error = failed + "line " + std::to_string(y) +
              " cannot be read: " + ReplaceName(messages.first(), to.path, to.target);
      return false;
    }
    const float* written = raster.values.data() + static_cast<std::size_t>(y) * raster.width;
    // Compares bits, not numbers: a NaN matches a NaN of the same bits, which == would refuse, and
    // -0.0 does not pass for 0.0.
    if (std::memcmp(line.data(), written, line.size() * sizeof(float)) != 0) {
      error = failed + "line " + std::to_string(y) + " holds other values";
      return false;
    }
  }
  return true;
}

}  // namespace

bool OutputFormatOffered(const OutputFormat& format) {
  return UsableDriver(format.driver, "Float32") != nullptr;
}

std::string OfferedFormatList(FormatUse use) {
  const std::string list = OutputFormatList(use, OutputFormatOffered);
  return list.empty() ? "none in this GDAL" : list;
}

bool ChooseOutputFormat(const std::string& out, const std::string& named, const char* command,
                        FormatUse use, const OutputFormat*& format, std::string& error) {
  const std::string choices = OfferedFormatList(use);
  if (named.empty()) {
    format = OutputFormatOfName(out, use);
    if (format == nullptr || !OutputFormatOffered(*format)) {
      format = nullptr;
      error = out + ": its extension names no format " + command + " writes; give one of " +
              choices + ", or --format";
      return false;
    }
    return true;
  }
  // A format given by name takes precedence, and the extension is then only checked against it.
  // When that last check fails `format` stays set, so callers must go by the return value, not the
  // pointer.
  format = OutputFormatNamed(named, use);
  if (format == nullptr || !OutputFormatOffered(*format)) {
    format = nullptr;
    error = "--format: '" + named + "' is not a format " + command +
            " writes (formats: " + choices + ")";
    return false;
  }
  if (!OutputFormatTakesName(*format, out)) {
    error = out + ": the " + std::string(format->driver) +
            " format writes only names with its extension (formats: " + choices + ")";
    return false;
  }
  return true;
}

bool WriteFloatRaster(const std::string& name, const FloatRaster& raster,
                      const RasterDestination& to, std::string& error) {
  // Looked up for export only, so a row that only dem may write is refused here even if GDAL
  // offers it.
  const OutputFormat* format = OutputFormatNamed(name, kWrittenByExport);
  GDALDriverH driver = format != nullptr ? UsableDriver(format->driver, "Float32") : nullptr;
  if (driver == nullptr) {
    error = to.target + ": '" + name +
            "' is not a format this tool writes (formats: " + OfferedFormatList(kWrittenByExport) +
            ")";
    return false;
  }
  GdalMessages messages;
  Dataset memory = MemoryDataset(raster.width, raster.height, 1, GDT_Float32);
  double transform[6];
  for (int i = 0; i < 6; ++i) transform[i] = raster.transform[static_cast<std::size_t>(i)];
  const std::string wkt = LonLatWkt();
  GDALRasterBandH band = memory != nullptr ? GDALGetRasterBand(memory.get(), 1) : nullptr;
  // The order matters: a null `band` also covers a failed MemoryDataset, and stops the chain
  // before `memory` is used. The const_cast is needed because GDALRasterIO takes one non-const
  // buffer for both directions; GF_Write only reads from it. `raster.values` must hold width *
  // height floats.
  if (band == nullptr || GDALSetGeoTransform(memory.get(), transform) != CE_None ||
      (!wkt.empty() && GDALSetProjection(memory.get(), wkt.c_str()) != CE_None) ||
      GDALSetRasterNoDataValue(band, raster.noData) != CE_None ||
      GDALRasterIO(band, GF_Write, 0, 0, raster.width, raster.height,
                   const_cast<float*>(raster.values.data()), raster.width, raster.height,
                   GDT_Float32, 0, 0) != CE_None) {
    error = to.target + ": GDAL cannot hold the raster: " + messages.first();
    return false;
  }
  // The read-back runs only after a complete append. Since it comes last, a false result can leave
  // bytes in the staging file.
  return WriteThrough(driver, memory.get(), to, error) &&
         ReadsBackAsWritten(driver, raster, to, error);
}

bool WritePng(std::int32_t width, std::int32_t height, const std::vector<unsigned char>& rgb,
              const RasterDestination& to, std::string& error) {
  GDALDriverH driver = UsableDriver("PNG", "Byte");
  if (driver == nullptr) {
    error = to.target + ": this GDAL cannot write PNG";
    return false;
  }
  GdalMessages messages;
  Dataset memory = MemoryDataset(width, height, 3, GDT_Byte);
  // Serves both directions, so writing and reading back share one layout. With width 2, band 2
  // starts at byte 1, has its next pixel at byte 4 and its second line at byte 7.
  const auto bands = [&](Dataset& dataset, GDALRWFlag direction, unsigned char* bytes) {
    for (int b = 0; b < 3; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b + 1);
      // Pixels three bytes apart, lines 3 * width apart, from this band's byte.
      if (GDALRasterIO(band, direction, 0, 0, width, height, bytes + b, width, height, GDT_Byte, 3,
                       3 * width) != CE_None) {
        return false;
      }
    }
    return true;
  };
  if (memory == nullptr || !bands(memory, GF_Write, const_cast<unsigned char*>(rgb.data()))) {
    error = to.target + ": GDAL cannot hold the picture: " + messages.first();
    return false;
  }
  if (!WriteThrough(driver, memory.get(), to, error)) return false;
  Dataset back = ReopenChecked(driver, to, width, height, 3, GDT_Byte, error);
  if (back == nullptr) return false;
  // Sized like `rgb`, so the comparison covers every byte. `rgb` must hold 3 * width * height
  // bytes, as GDAL is given only a pointer.
  std::vector<unsigned char> read(rgb.size());
  if (!bands(back, GF_Read, read.data()) || read != rgb) {
    error = to.target + ": does not read back as written: other pixels";
    return false;
  }
  return true;
}

}  // namespace hovra::cli
