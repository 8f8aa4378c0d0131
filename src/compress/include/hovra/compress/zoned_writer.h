// The zoned grid file of a float source in large writes: byte for byte the
// file that the compressor's calling sequence writes, at the cost of reading
// the source twice (or its cells held in memory) and writing the output once,
// instead of a system call per cell and per zone.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hovra {

// What a conversion by WriteZonedGridFile came to.
struct ZonedWrite {
  std::int32_t failingZones = 0;       // zones whose block fails the range check
  std::int32_t firstFailingZone = -1;  // the lowest of them; -1 when none fails
  std::uint64_t bytes = 0;             // length of the output
  // cells held within the int16 range or not a number: those for which
  // ProcessIntTable gives -1, and which read back as other heights
  std::int64_t heldCells = 0;
};

// Writes to `outputPath` (created, or truncated when it exists) the zoned
// grid file that this calling sequence writes for the float grid file at
// `sourcePath`:
//
//   EnableTrnFile(source); SetIntvl(n); NewAGridFile(output);
//   SecondPhaseWrite(n * n, ...); WriteZoneTable(z, n) for z = 0 ... n*n - 1;
//   ThirdPhaseWrite(...); ProcessIntTable(col, row) for every cell, row by
//   row; CloseAGridFile(...); DisableTrnFile(...)
//
// for a source that holds every cell its header calls for, so that every
// block has a node to read (WriteZoneTable would otherwise write the base of
// an earlier zone, which this writer does not know). The prefix
// is the source's first 4C + 8 bytes, each zone's base the mid-range of its
// block (also for a block that fails the range check: WriteZoneTable writes
// no other), each cell its offset from the base of the zone the partition
// rule gives it, held within the int16 range as ProcessIntTable holds it.
//
// Memory: one row of the source, one entry per zone and per column. False,
// with a message in `error`, when n is below 1 or n * n does not fit an
// int32, when the source cannot be opened, has no rows or holds fewer bytes
// than its header's cells, when the output is the source itself or cannot
// be created, or when a write fails (the output is then incomplete; the
// caller removes it).
bool WriteZonedGridFile(const char* sourcePath, const char* outputPath, std::int32_t n,
                        ZonedWrite& result, std::string& error);

// The same, with the source's cells taken from `heldCells` instead of its
// file when they are given: (C + 1) x R floats, row by row, as the file holds
// them (the prefix is still read from the file). False, with a message, when
// they are given but their count is not the source header's.
bool WriteZonedGridFile(const char* sourcePath, const char* outputPath, std::int32_t n,
                        std::span<const float> heldCells, ZonedWrite& result, std::string& error);

}  // namespace hovra
