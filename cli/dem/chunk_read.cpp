#include "cli/dem/chunk_read.h"

#include <gdal.h>

#include "cli/raster/gdal_setup.h"

namespace hovra::cli {

bool ReadChunk(const DemInput& in, const std::string& path, DemChunk& chunk, std::string& error) {
  const int width = static_cast<int>(chunk.width), lines = static_cast<int>(chunk.lines);
  if (GDALRasterIO(static_cast<GDALRasterBandH>(in.band), GF_Read, static_cast<int>(chunk.column),
                   static_cast<int>(chunk.line), width, lines, chunk.raw.data(), width, lines,
                   GDT_Float64, 0, 0) == CE_None) {
    // A chunk is whole blocks, each read once: they leave the block cache,
    // which thereby holds no more than a chunk's.
    GDALFlushRasterCache(static_cast<GDALRasterBandH>(in.band));
    return true;
  }
  error = GdalMessage(path + ": reading " + std::to_string(width) + " x " + std::to_string(lines) +
                      " pixels at pixel " + std::to_string(chunk.column) + ", line " +
                      std::to_string(chunk.line) + " failed");
  return false;
}

}  // namespace hovra::cli
