// Rasters written and read through GDAL, the geospatial raster library, for
// the commands that exchange grids with other tools. Built only when GDAL is
// (HOVRA_HAVE_GDAL).
//
// GDAL writes a raster into its in-memory file system (/vsimem/); the tool
// copies those bytes into the output's staging file itself, so that a failed
// write says why (the system's reason), and a format that would write a
// second file (a sidecar) is refused with nothing of it on disk. The file is
// then opened again through GDAL and every value compared with what was
// written. Any GDAL warning while writing is an error. Messages name the
// output's final name, never the staging file's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

// Where a raster lies: GDAL's affine transform, x (longitude) = t[0] +
// pixel * t[1] + line * t[2], y (latitude) = t[3] + pixel * t[4] + line *
// t[5], for the top-left corner of pixel (pixel, line).
using GeoTransform = std::array<double, 6>;

// One band of float32 values, line by line from the top.
struct FloatRaster {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;
  GeoTransform transform{};
  double noData = 0.0;  // the value that stands for a missing one
};

// Where a raster goes: the open, empty staging file `file` at `path`, which
// becomes `target` (the name every message gives).
struct RasterDestination {
  os::Handle file = os::kNoHandle;
  std::string path;
  std::string target;
};

// The float formats: GDAL drivers that hold Float32 values exactly, write
// one file, and write it in memory. "GTX" (extension .gtx; PROJ's vertical
// grids) and "GTiff" (.tif, .tiff), each offered when this GDAL has it so.
// The format of the name `name` (any letter case), or empty.
std::string FloatFormatNamed(const std::string& name);
// The format that the extension of `path` chooses (any letter case), or empty.
std::string FloatFormatOfName(const std::string& path);
// Whether `format` can write a file named `path`: GTX writes only *.gtx.
bool FloatFormatTakesName(const std::string& format, const std::string& path);
// The formats with their extensions, for messages: "GTX (.gtx), GTiff (.tif, .tiff)".
std::string FloatFormatChoices();

// The format `command` ("export", "dem") writes OUT `out` in: the float
// format `named` (--format, any letter case; empty when not given), else the
// one OUT's extension chooses. With `cog`, "COG" (a GeoTIFF laid out for
// reading over a network, written as a copy) may be named as well, for .tif
// names. False with a usage message naming the choices.
bool ChooseFloatFormat(const std::string& out, const std::string& named, const char* command,
                       bool cog, std::string& format, std::string& error);

// Writes `raster` as float format `format` (FloatFormatNamed) to `to`, with
// WGS 84 longitude/latitude as its coordinate system where the format holds
// one, and checks every value read back. False with a message when the
// format is not offered, GDAL fails or warns, the format would write more
// than one file, a write fails (with the system's reason), or the file does
// not read back as written.
bool WriteFloatRaster(const std::string& format, const FloatRaster& raster,
                      const RasterDestination& to, std::string& error);

// Writes an 8-bit RGB picture (`rgb`: width x height pixels, line by line
// from the top, three bytes a pixel) to `to` as a PNG, checked the same way.
// False with a message.
bool WritePng(std::int32_t width, std::int32_t height, const std::vector<unsigned char>& rgb,
              const RasterDestination& to, std::string& error);

}  // namespace hovra::cli
