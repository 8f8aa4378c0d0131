/*
 * Holds the fixed table of raster output formats and answers questions about it: which format a
 * driver name or a file name's extension selects, whether a format accepts a file name, and how
 * the choices read as text. The lookups skip rows that share no bit with the caller's use. They
 * return pointers into the table, which has static storage, so these stay valid and are not freed.
 */
#include "cli/raster/output_formats.h"

#include <filesystem>
#include <string_view>

#include "cli/common/ascii_case.h"
namespace hovra::cli {

namespace {

constexpr unsigned kBoth = kWrittenByExport | kWrittenByDem;

// Row order counts: the lookups return the first match and the list text follows it. Both GTiff
// and COG have .tif, and chosenByExtension leaves that name to GTiff.
constexpr OutputFormat kFormats[] = {
    {.driver = "GTX",
     .extensions = {".gtx", nullptr},
     .chosenByExtension = true,
     .onlyItsExtensions = true,
     .commands = kBoth,
     .creationOptions = "",
     .writtenByCopy = false,
     .keepingOptions = nullptr,
     .threaded = false,
     .lonLatOnly = true,
     .keepsMetadata = false,
     .fixedNoData = "-88.8888"},
    {.driver = "GTiff",
     .extensions = {".tif", ".tiff"},
     .chosenByExtension = true,
     .onlyItsExtensions = false,
     .commands = kBoth,
     // Blocks that hold no height are not stored: a sparse input stays small.
     .creationOptions = "TILED=YES COMPRESS=DEFLATE BIGTIFF=IF_SAFER SPARSE_OK=TRUE",
     .writtenByCopy = false,
     // Lossless codecs only: NBITS, DISCARD_LSB, LERC's error bound and the
     // like change values, and are read back.
     .keepingOptions = "TILED BLOCKXSIZE BLOCKYSIZE BIGTIFF SPARSE_OK NUM_THREADS PREDICTOR "
                       "ZLEVEL ZSTD_LEVEL LZMA_PRESET GEOTIFF_VERSION "
                       "COMPRESS=NONE|DEFLATE|LZW|ZSTD|LZMA|PACKBITS",
     .threaded = true,
     .lonLatOnly = false,
     .keepsMetadata = true,
     .fixedNoData = nullptr},
    {.driver = "COG",
     .extensions = {".tif", ".tiff"},
     .chosenByExtension = false,
     .onlyItsExtensions = true,
     .commands = kWrittenByDem,
     .creationOptions = "COMPRESS=DEFLATE BIGTIFF=IF_SAFER",
     .writtenByCopy = true,
     .keepingOptions = nullptr,
     .threaded = true,
     .lonLatOnly = false,
     .keepsMetadata = true,
     .fixedNoData = nullptr},
};

// The extension starts at the last dot of the file name, so "a.b.tif" gives ".tif", while a file
// called just ".tif" has none and matches no format.
bool HasExtension(const OutputFormat& format, const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  for (const char* own : format.extensions) {
    if (own != nullptr && EqualsIgnoringCase(extension, own)) return true;
  }
  return false;
}

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

// A format that exists but is not written for `use` gives null just as an unknown name does: "cog"
// is found for kWrittenByDem, not for kWrittenByExport.
const OutputFormat* OutputFormatNamed(const std::string& name, FormatUse use) {
  for (const OutputFormat& format : kFormats) {
    if ((format.commands & use) != 0 && EqualsIgnoringCase(name, format.driver)) return &format;
  }
  return nullptr;
}

const OutputFormat* OutputFormatOfName(const std::string& path, FormatUse use) {
  for (const OutputFormat& format : kFormats) {
    if ((format.commands & use) != 0 && format.chosenByExtension && HasExtension(format, path)) {
      return &format;
    }
  }
  return nullptr;
}

// GTiff accepts "out.dat"; GTX and COG refuse it.
bool OutputFormatTakesName(const OutputFormat& format, const std::string& path) {
  return !format.onlyItsExtensions || HasExtension(format, path);
}

// With kWrittenByDem and a null `offered`, which drops no row, the result is "GTX (.gtx), GTiff
// (.tif, .tiff), COG (--format COG; .tif, .tiff)".
std::string OutputFormatList(FormatUse use, bool (*offered)(const OutputFormat&)) {
  std::string list;
  for (const OutputFormat& format : kFormats) {
    if ((format.commands & use) == 0 || (offered != nullptr && !offered(format))) continue;
    list += std::string(list.empty() ? "" : ", ") + format.driver + " (";
    if (!format.chosenByExtension) list += std::string("--format ") + format.driver + "; ";
    for (const char* extension : format.extensions) {
      if (extension == nullptr) continue;
      // Compares pointers, not text; a row whose first extension were null would start with a
      // stray comma.
      list += std::string(extension == format.extensions[0] ? "" : ", ") + extension;
    }
    list += ")";
  }
  return list;
}

}  // namespace hovra::cli
