// The check stage of a conversion: whether the closed file holds what the
// write stage handed to GDAL, in one of two ways the output plan chooses.
// Where the format keeps every value as handed to it and lists where each
// block lies (GTiff with lossless options), the write stage notes which of
// OUT's blocks hold only zero bytes or only the no-data value, and the
// check reopens the file and finds every other block stored within it,
// decoding no pixel: GDAL's errors while writing and closing (which fail
// the write stage) and a block that never reached the file are what can
// keep a height from it. Elsewhere (a format written by copy, options that
// may change values) the write stage notes a digest of each chunk's bytes
// and the check decodes the file again, chunk by chunk. Built only with GDAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/common/worker_team.h"
#include "cli/dem/dem_chunk.h"
#include "cli/dem/output_plan.h"

namespace hovra::cli {

// What the write stage handed to GDAL, as the check needs it.
struct WrittenRecord {
  bool readBack = true;                // the plan's: digests, else block fills
  std::size_t valueSize = 4;           // bytes of one value in OUT's type
  std::vector<unsigned char> noData;   // the no-data value in OUT's type
  std::vector<std::uint64_t> digests;  // of each chunk's bytes, in chunk order
  // OUT's blocks, row by row: kOnlyZeros and kOnlyNoData while every pixel
  // written to the block is so.
  std::int64_t width = 0, height = 0, blockWidth = 1, blockLines = 1, across = 0;
  std::vector<unsigned char> fills;
};

inline constexpr unsigned char kOnlyZeros = 1;
inline constexpr unsigned char kOnlyNoData = 2;

// Sets up `record` for `plan` and a band of `width` x `height` pixels in
// blocks of `blockWidth` x `blockLines` (each at least 1), no-data value
// `noData` (written where a pixel has no height).
void StartRecord(const OutputPlan& plan, std::int64_t width, std::int64_t height,
                 std::int64_t blockWidth, std::int64_t blockLines, double noData,
                 WrittenRecord& record);

// Notes `chunk`'s `bytes` (its pixels in OUT's type, line by line), chunks
// in their layout's order.
void RecordChunk(const DemChunk& chunk, const std::vector<unsigned char>& bytes,
                 WrittenRecord& record);

// Checks the closed file at `path` against `record`: by its block table, or
// by reading it back chunk by chunk of `layout` on `team`'s workers (each
// with a dataset of its own). False with a message.
bool CheckDemOutput(const std::string& path, const OutputPlan& plan, const ChunkLayout& layout,
                    const WrittenRecord& record, WorkerTeam& team, std::string& error);

}  // namespace hovra::cli
