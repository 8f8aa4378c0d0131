/*
 * Works out how a raster is cut into windows of whole blocks and places a chunk on any of them by
 * index alone. LayOutChunks is called once, and its layout then serves PlaceWindow, or PlaceChunk
 * where buffers are needed too.
 */
#include "cli/dem/dem_chunk.h"

#include <algorithm>

namespace hovra::cli {

ChunkLayout LayOutChunks(std::int64_t width, std::int64_t height, std::int64_t blockWidth,
                         std::int64_t blockLines, std::int64_t pixels) {
  ChunkLayout layout;
  layout.width = width;
  layout.height = height;
  if (width <= 0 || height <= 0) return layout;
  const std::int64_t bw = std::clamp<std::int64_t>(blockWidth, 1, width);
  const std::int64_t bl = std::clamp<std::int64_t>(blockLines, 1, height);
  // With blocks of 100 x 100 and 250000 pixels, a raster 1000 wide gets whole lines, 250000 /
  // 100000 = 2 block rows or 200 lines a chunk; one 10000 wide gets 250000 / 10000 = 25 blocks, a
  // window of 2500 x 100.
  if (width * bl <= pixels) {
    // Whole lines: as many rows of blocks as fit.
    layout.chunkWidth = width;
    layout.chunkLines = std::min(height, bl * std::max<std::int64_t>(1, pixels / (width * bl)));
  } else {
    // One row of blocks, cut across into runs of whole blocks.
    layout.chunkLines = bl;
    layout.chunkWidth = std::min(width, bw * std::max<std::int64_t>(1, pixels / (bw * bl)));
  }
  layout.across = (width + layout.chunkWidth - 1) / layout.chunkWidth;
  layout.count = layout.across * ((height + layout.chunkLines - 1) / layout.chunkLines);
  return layout;
}

void PlaceWindow(const ChunkLayout& layout, std::int64_t index, DemChunk& chunk) {
  if (index >= layout.count) {
    chunk.column = chunk.line = chunk.width = chunk.lines = 0;
    return;
  }
  chunk.column = index % layout.across * layout.chunkWidth;
  chunk.line = index / layout.across * layout.chunkLines;
  // Chunks at the right and bottom edges are cut to what is left of the raster.
  chunk.width = std::min(layout.chunkWidth, layout.width - chunk.column);
  chunk.lines = std::min(layout.chunkLines, layout.height - chunk.line);
}

void PlaceChunk(const ChunkLayout& layout, std::int64_t index, DemChunk& chunk) {
  PlaceWindow(layout, index, chunk);
  const std::size_t count = static_cast<std::size_t>(chunk.width * chunk.lines);
  if (chunk.floatRaw) {
    chunk.rawFloat.resize(count);
  } else {
    chunk.raw.resize(count);
  }
  // `heights` counts bytes, the raw buffers count values.
  chunk.heights.resize(count * chunk.valueSize);
}

}  // namespace hovra::cli
