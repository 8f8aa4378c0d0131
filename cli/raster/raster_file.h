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

#include "cli/raster/output_formats.h"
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

// Whether this GDAL writes Float32 rasters in `format` into its in-memory
// file system (every row's driver needs that).
bool OutputFormatOffered(const OutputFormat& format);

// The formats `use` may write that this GDAL offers, for messages: "GTX
// (.gtx), GTiff (.tif, .tiff)", or "none in this GDAL".
std::string OfferedFormatList(FormatUse use);

// The format `command` ("export", "dem") writes OUT `out` in, for `use`:
// the row `named` (--format, any letter case; empty when not given), else
// the one OUT's extension chooses, offered by this GDAL. False with a usage
// message naming the choices.
bool ChooseOutputFormat(const std::string& out, const std::string& named, const char* command,
                        FormatUse use, const OutputFormat*& format, std::string& error);

// Writes `raster` in the export format named `format` to `to`, with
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
