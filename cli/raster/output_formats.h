// The raster formats the commands write, one row each: everything the
// commands, their help and the manual know of a format. Plain data, in every
// build; whether this GDAL offers a row is the GDAL side's question
// (cli/raster/raster_file.h).
#pragma once

#include <span>
#include <string>

namespace hovra::cli {

// The commands that write rasters, as bits of OutputFormat::commands.
enum FormatUse : unsigned {
  kWrittenByExport = 1u << 0,
  kWrittenByDem = 1u << 1,
};

struct OutputFormat {
  const char* driver;         // GDAL's short name, also the --format name (any letter case)
  const char* extensions[2];  // the names it writes; null where there are fewer
  bool chosenByExtension;     // OUT's extension chooses it (else only --format names it)
  bool onlyItsExtensions;     // it writes names with its extensions only
  unsigned commands;          // FormatUse bits: the commands that may write it
  // The creation options dem writes it with before the user's (space
  // separated NAME=VALUE); export writes GDAL's own defaults.
  const char* creationOptions;
  // GDAL writes it only as a copy of a finished raster: dem writes a GeoTIFF
  // scratch file first and copies that.
  bool writtenByCopy;
  // The creation options with which its file keeps every value exactly as
  // handed to it and lists where each block lies, so that dem checks the
  // written file without decoding it (space separated; NAME takes any value,
  // NAME=A|B only those); null when dem reads the written file back.
  const char* keepingOptions;
  bool threaded;       // takes NUM_THREADS for its compression
  bool lonLatOnly;     // holds only north-up longitude/latitude grids, no coordinate system
  bool keepsMetadata;  // keeps the coordinate system, metadata, band descriptions and unit
  // The no-data value its readers assume, which OUT then gets; null when it
  // takes any.
  const char* fixedNoData;
};

// Every row, in the order the help texts list them.
std::span<const OutputFormat> OutputFormats();

// The row named `name` (any letter case) that `use` may write, or null.
const OutputFormat* OutputFormatNamed(const std::string& name, FormatUse use);

// The row that the extension of `path` chooses (any letter case) for `use`,
// or null.
const OutputFormat* OutputFormatOfName(const std::string& path, FormatUse use);

// Whether `format` writes a file named `path`.
bool OutputFormatTakesName(const OutputFormat& format, const std::string& path);

// The rows `use` may write (and, when `offered` is given, for which it
// returns true) with their extensions, for help texts and messages: "GTX
// (.gtx), GTiff (.tif, .tiff)"; a row only --format names reads "COG
// (--format COG; .tif, .tiff)".
std::string OutputFormatList(FormatUse use, bool (*offered)(const OutputFormat&) = nullptr);

}  // namespace hovra::cli
