#include "cli/dem/chunk_shift.h"

#include <span>

namespace hovra::cli {

void ShiftChunkPart(const GeoidEngine& engine, const ShiftSettings& settings, DemChunk& chunk,
                    int part, int parts, ShiftWorker& worker) {
  // Whole lines of the chunk: a line's run of pixels is located the same
  // way whatever the number of parts, so OUT does not depend on it.
  const std::int64_t from = chunk.lines * part / parts;
  const std::int64_t to = chunk.lines * (part + 1) / parts;
  for (std::int64_t line = from; line < to; ++line) {
    const std::size_t offset = static_cast<std::size_t>(line * chunk.width);
    const std::size_t n = static_cast<std::size_t>(chunk.width);
    const std::span<const double> raw(chunk.raw.data() + offset, n);
    HeightPixels(settings.values, raw, worker.pixels);
    worker.locator.Locate(chunk.line + line, chunk.column, worker.pixels, worker.lon, worker.lat);
    const std::size_t found = worker.pixels.size();
    worker.answers.height.resize(found);
    worker.answers.slot.resize(found);
    worker.answers.kind.resize(found);
    engine.LookupColumns(worker.lon, worker.lat, worker.answers.height, worker.answers.slot,
                         worker.answers.kind);
    ShiftLine(settings.direction, settings.values, raw, worker.pixels, worker.lon, worker.lat,
              worker.answers, settings.builtInAllowed, settings.outNoData,
              std::span<double>(chunk.shifted.data() + offset, n), worker.answered, worker.counts);
  }
}

}  // namespace hovra::cli
