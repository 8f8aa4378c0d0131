/*
 * Turns a chunk's raw values into output bytes, one line per turn: the pixels that hold a height
 * are picked, located, looked up together in the engine, and shifted. Workers share the chunk and
 * the line counter, while their scratch vectors and tallies are their own.
 */
#include "cli/dem/chunk_shift.h"

#include <span>

namespace hovra::cli {

void ShiftChunkLines(const GeoidEngine& engine, const ShiftSettings& settings, DemChunk& chunk,
                     std::atomic<std::int64_t>& next, ShiftWorker& worker) {
  const std::size_t n = static_cast<std::size_t>(chunk.width);
  // The increment is atomic, so each line goes to one worker and no two write the same part of
  // `heights`.
  for (std::int64_t line = next++; line < chunk.lines; line = next++) {
    const std::size_t offset = static_cast<std::size_t>(line) * n;
    const RawLine raw = chunk.floatRaw
                            ? RawLine(std::span<const float>(chunk.rawFloat.data() + offset, n))
                            : RawLine(std::span<const double>(chunk.raw.data() + offset, n));
    HeightPixels(settings.values, raw, worker.pixels);
    // `line` counts within the chunk; the locator needs the raster's line.
    worker.locator.Locate(chunk.line + line, chunk.column, worker.pixels, worker.lon, worker.lat);
    const std::size_t found = worker.pixels.size();
    worker.answers.height.resize(found);
    worker.answers.slot.resize(found);
    worker.answers.kind.resize(found);
    engine.LookupColumns(worker.lon, worker.lat, worker.answers.height, worker.answers.slot,
                         worker.answers.kind);
    // `offset` counts pixels, so it is scaled by the value's size to index the bytes of `heights`.
    ShiftLine(settings.direction, settings.values, raw, worker.pixels, worker.lon, worker.lat,
              worker.answers, settings.builtInAllowed, settings.outNoData, settings.doubleOutput,
              chunk.heights.data() + offset * chunk.valueSize, worker.answered, worker.counts);
  }
}

}  // namespace hovra::cli
