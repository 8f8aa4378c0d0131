// The unit of a conversion's work: a window of whole blocks of the input, so
// that a chunk's size follows the block size whatever the raster's width,
// its raw values and their shifted heights. Every stage (read, shift, write,
// a read-back of OUT) takes chunks in the same order.
#pragma once

#include <cstdint>
#include <vector>

namespace hovra::cli {

struct DemChunk {
  std::int64_t column = 0;  // the window's first pixel and line
  std::int64_t line = 0;
  std::int64_t width = 0;  // its pixels across and lines down; 0 when past the end
  std::int64_t lines = 0;
  std::size_t valueSize = 4;  // bytes of a value in OUT's type (Float32 or Float64)
  // The raw values, width x lines, line by line: as Float32 in `rawFloat`
  // when IN holds Float32 (which doubles hold exactly: the heights are the
  // same), else as doubles in `raw`.
  bool floatRaw = false;
  std::vector<double> raw;
  std::vector<float> rawFloat;
  // The same pixels shifted, in OUT's type, as GDAL takes them.
  std::vector<unsigned char> heights;
};

// How a raster of `width` x `height` pixels falls into chunks: windows of
// whole blocks of `blockWidth` x `blockLines` pixels holding at most about
// `pixels` pixels (at least one block), whole lines when a row of blocks
// fits, in rows from the top and from the left within a row.
struct ChunkLayout {
  std::int64_t width = 0, height = 0;
  std::int64_t chunkWidth = 1, chunkLines = 1;
  std::int64_t across = 0;  // chunks in a row
  std::int64_t count = 0;   // chunks in all
};

ChunkLayout LayOutChunks(std::int64_t width, std::int64_t height, std::int64_t blockWidth,
                         std::int64_t blockLines, std::int64_t pixels);

// Sets the window of chunk `index` (0 ... count - 1) in `chunk`; a later
// index leaves a chunk of no pixels.
void PlaceWindow(const ChunkLayout& layout, std::int64_t index, DemChunk& chunk);

// PlaceWindow, then sizes the chunk's buffers to its window.
void PlaceChunk(const ChunkLayout& layout, std::int64_t index, DemChunk& chunk);

}  // namespace hovra::cli
