#include "cli/dem/dem_conversion.h"

#include <cpl_conv.h>
#include <gdal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>

#include "cli/common/worker_team.h"
#include "cli/dem/chunk_read.h"
#include "cli/dem/chunk_shift.h"
#include "cli/dem/chunk_write.h"
#include "cli/dem/dem_chunk.h"
#include "cli/dem/output_check.h"
#include "cli/dem/output_plan.h"
#include "cli/raster/narrow_to_float.h"
#include "cli/staging/progress_bar.h"

namespace hovra::cli {

namespace {

// Pixels converted at a time: whole blocks of the input, at least this
// many pixels, so that small blocks do not cost a thread hand-over each.
constexpr std::int64_t kChunkPixels = std::int64_t{1} << 20;

// The block cache GDAL keeps when the user sets none: enough for a row of
// tiles of a wide raster, far below its default share of the machine's
// memory, which a memory-limited run cannot have.
constexpr std::int64_t kCacheBytes = std::int64_t{256} << 20;

// GDAL allocates each block it caches and frees it when the block leaves
// the cache, a chunk's blocks at a time. glibc's malloc, left to itself,
// maps the first blocks of 128 KiB or more afresh and gives the freed top
// of its heap back to the system, so that each chunk's blocks fault their
// pages in again (half the faults of a run). Set, the heap keeps up to
// 64 MiB of freed memory at its top for reuse, and only allocations of
// 32 MiB or more are mapped of their own.
void KeepFreedBlocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// GDAL's own threads (compression, decompression, any pool of its own) are
// as many as the run's: no more than the system gave it.
void LimitGdalThreads(int threads) {
  CPLSetConfigOption("GDAL_NUM_THREADS", std::to_string(threads).c_str());
}

// The names of the grids that answered, in slot order.
std::string AnsweringGrids(const GeoidEngine& engine, const std::vector<ShiftWorker>& workers,
                           DemResult& result) {
  std::vector<unsigned char> answered(HOVRA_TABLE_SLOTS, 0);
  for (const ShiftWorker& worker : workers) {
    result.counts.Add(worker.counts);
    for (std::size_t s = 0; s < answered.size(); ++s) answered[s] |= worker.answered[s];
  }
  std::string names;
  for (std::int32_t s = 0; s < engine.RecordCount(); ++s) {
    ::GridFileRecord record;
    if (answered[static_cast<std::size_t>(s)] == 0 || !engine.GetRecord(s, &record)) continue;
    result.grids.emplace_back(record.name);
    names += (names.empty() ? "" : ", ") + result.grids.back();
  }
  return names;
}

}  // namespace

bool CheckDemInput(const DemRequest& request, std::string& error) {
  DemInput in;
  OutputPlan plan;
  return OpenDemInput(request.input, request.band, 1, in, error) &&
         PlanOutput(request, in, request.threads, plan, error);
}

bool ConvertDem(const GeoidEngine& engine, const DemRequest& request, DemResult& result,
                std::string& error) {
  // What the workers use is made before the team, so that it outlives
  // every job the team runs, also when this thread unwinds.
  DemInput in;
  OutputPlan plan;
  ShiftSettings settings;
  DemChunk chunks[2];
  DemChunk* shifting = &chunks[0];
  std::vector<ShiftWorker> workers;
  WorkerTeam team(request.threads);
  const int threads = team.Size();
  result.threadsUsed = threads;
  LimitGdalThreads(threads);
  if (!OpenDemInput(request.input, request.band, threads, in, error) ||
      !PlanOutput(request, in, threads, plan, error)) {
    return false;
  }
  if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) GDALSetCacheMax64(kCacheBytes);
  KeepFreedBlocks();
  result.width = in.width;
  result.height = in.height;
  result.doubleOutput = plan.doubleOutput;
  settings.direction = request.direction;
  settings.values = in.values;
  settings.builtInAllowed = request.builtInAllowed;
  settings.doubleOutput = plan.doubleOutput;
  for (DemChunk& chunk : chunks) {
    chunk.valueSize = plan.doubleOutput ? sizeof(double) : sizeof(float);
    chunk.floatRaw = in.floatValues;
  }
  settings.outNoData =
      plan.doubleOutput ? plan.noData : static_cast<double>(NarrowToFloat(plan.noData));

  workers.resize(static_cast<std::size_t>(threads));
  std::vector<std::string> opened(workers.size());
  team.Run([&](int w) {
    const std::size_t i = static_cast<std::size_t>(w);
    workers[i].locator.SetExact(request.exactTransform);
    if (!workers[i].locator.Open(in.horizontal, in.transform, opened[i])) return;
    opened[i].clear();
  });
  for (const std::string& why : opened) {
    if (!why.empty()) {
      error = request.input + ": " + why;
      return false;
    }
  }

  DemOutput out;
  if (!CreateDemOutput(plan, in, out, error)) return false;
  const ChunkLayout layout =
      LayOutChunks(in.width, in.height, in.blockWidth, in.blockLines, kChunkPixels);
  ProgressBar bar = MakeProgressBar(stderr, request.progress, "hovra dem", layout.count);

  // Chunk k is shifted by every worker, line by line, while this thread
  // first writes chunk k - 1 and reads chunk k + 1 into the other buffer.
  // IN and OUT stay on this thread: a read that evicts a dirty block of OUT
  // from GDAL's cache writes that block, and GDAL deadlocks when it does so
  // beside a write of OUT on another thread (seen with a small cache).
  std::atomic<std::int64_t> nextLine{0};
  const std::function<void(int)> shift = [&](int w) {
    ShiftChunkLines(engine, settings, *shifting, nextLine, workers[static_cast<std::size_t>(w)]);
  };
  PlaceChunk(layout, 0, chunks[0]);
  if (layout.count > 0 && !ReadChunk(in, request.input, chunks[0], error)) return false;
  for (std::int64_t k = 0; k < layout.count; ++k) {
    DemChunk& other = chunks[(k + 1) % 2];
    shifting = &chunks[k % 2];
    nextLine = 0;
    team.Start(shift);
    bool good = k == 0 || WriteChunk(plan, other, out, error);
    if (good) UpdateProgress(bar, k);
    if (good && k + 1 < layout.count) {
      PlaceChunk(layout, k + 1, other);
      good = ReadChunk(in, request.input, other, error);
    }
    shift(0);
    team.Wait();
    if (!good) return false;
  }
  if (layout.count > 0 && !WriteChunk(plan, chunks[(layout.count - 1) % 2], out, error)) {
    return false;
  }
  FinishProgress(bar);

  const std::string grids = AnsweringGrids(engine, workers, result);
  const ShiftCounts& counts = result.counts;
  const std::int64_t withHeight = counts.pixels - counts.noData;
  if (withHeight > 0 && counts.offEarth == withHeight) {
    error = request.input + ": none of its pixels lies on the Earth (no longitude within " +
            "-360 ... 360 and latitude within -90 ... 90)";
    return false;
  }
  if (!FinishDemOutput(plan, grids, InterpolationName(engine.GetInterpolation()),
                       counts.noData + counts.unanswered > 0, request.output, threads, out,
                       error)) {
    return false;
  }
  return CheckDemOutput(request.output, plan, layout, out.record, team, error);
}

}  // namespace hovra::cli
