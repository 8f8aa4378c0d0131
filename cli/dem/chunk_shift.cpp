#include "cli/dem/chunk_shift.h"

#include <algorithm>
#include <span>

namespace hovra::cli {

void ShiftChunkPart(const GeoidEngine& engine, const ShiftSettings& settings, DemChunk& chunk,
                    int part, int parts, ShiftWorker& worker) {
  const std::int64_t total = chunk.width * chunk.lines;
  const std::int64_t from = total * part / parts;
  const std::int64_t to = total * (part + 1) / parts;
  for (std::int64_t at = from; at < to;) {
    // The rest of this line of the chunk, or of the part.
    const std::int64_t line = at / chunk.width;
    const std::int64_t start = at % chunk.width;
    const std::int64_t end = std::min(chunk.width, start + (to - at));
    const std::size_t offset = static_cast<std::size_t>(at);
    const std::size_t n = static_cast<std::size_t>(end - start);
    const std::span<const double> raw(chunk.raw.data() + offset, n);
    HeightPixels(settings.values, raw, worker.pixels);
    worker.locator.Locate(chunk.line + line, chunk.column + start, worker.pixels, worker.lon,
                          worker.lat);
    const std::size_t found = worker.pixels.size();
    worker.answers.height.resize(found);
    worker.answers.slot.resize(found);
    worker.answers.kind.resize(found);
    engine.LookupColumns(worker.lon, worker.lat, worker.answers.height, worker.answers.slot,
                         worker.answers.kind);
    ShiftLine(settings.direction, settings.values, raw, worker.pixels, worker.lon, worker.lat,
              worker.answers, settings.builtInAllowed, settings.outNoData,
              std::span<double>(chunk.shifted.data() + offset, n), worker.answered, worker.counts);
    at += end - start;
  }
}

}  // namespace hovra::cli
