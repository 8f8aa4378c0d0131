/*
 * Reads one chunk's window of the input band straight into the chunk's own buffer, with GDAL
 * converting to that buffer's type, then drops the blocks it touched so that the block cache does
 * not grow with the raster. The window must be placed and the buffers sized beforehand, as
 * PlaceChunk does.
 */
#include "cli/dem/chunk_read.h"

#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>

#include "cli/raster/gdal_setup.h"

namespace hovra::cli {

void DropBlocks(void* band, std::int64_t column, std::int64_t line, std::int64_t width,
                std::int64_t lines) {
  GDALRasterBand* held = GDALRasterBand::FromHandle(static_cast<GDALRasterBandH>(band));
  int blockWidth = 0, blockLines = 0;
  held->GetBlockSize(&blockWidth, &blockLines);
  const std::int64_t bw = std::max(blockWidth, 1), bl = std::max(blockLines, 1);
  for (std::int64_t y = line / bl; y * bl < line + lines; ++y) {
    for (std::int64_t x = column / bw; x * bw < column + width; ++x) {
      // FALSE drops the block without writing it back.
      held->FlushBlock(static_cast<int>(x), static_cast<int>(y), FALSE);
    }
  }
}

bool ReadChunk(const DemInput& in, const std::string& path, DemChunk& chunk, std::string& error) {
  const int width = static_cast<int>(chunk.width), lines = static_cast<int>(chunk.lines);
  void* raw = chunk.floatRaw ? static_cast<void*>(chunk.rawFloat.data()) : chunk.raw.data();
  if (GDALRasterIO(static_cast<GDALRasterBandH>(in.band), GF_Read, static_cast<int>(chunk.column),
                   static_cast<int>(chunk.line), width, lines, raw, width, lines,
                   chunk.floatRaw ? GDT_Float32 : GDT_Float64, 0, 0) == CE_None) {
    // A chunk is whole blocks, each read once.
    DropBlocks(in.band, chunk.column, chunk.line, chunk.width, chunk.lines);
    return true;
  }
  error = GdalMessage(path + ": reading " + std::to_string(width) + " x " + std::to_string(lines) +
                      " pixels at pixel " + std::to_string(chunk.column) + ", line " +
                      std::to_string(chunk.line) + " failed");
  return false;
}

}  // namespace hovra::cli
