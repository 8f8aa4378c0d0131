// The compression sequence: a float grid file (the source) becomes a zoned
// grid file (the output), one call at a time, each call appending its piece:
//
//   EnableTrnFile, [GetIntvl, GetUnitCnt], SetIntvl + CheckZone per zone,
//   NewAGridFile, SecondPhaseWrite, WriteZoneTable per zone, ThirdPhaseWrite,
//   ProcessIntTable per cell (row by row, C + 1 cells a row),
//   CloseAGridFile, DisableTrnFile.
//
// The order is the host's; nothing here checks it. A call on a file that is
// not open fails as its read or write fails.
#pragma once

#include <cmath>
#include <cstdint>

#include "hovra/compress/compressor_state.h"

namespace hovra {

// Opens the source (an existing file, for reading only) and reads its
// header. Returns the handle, or the negative result of the failed open, which
// is stored as the source handle all the same. Opens nothing and gives -1
// while the host holds kHostHandleSlots handles of the compressor's.
std::int32_t EnableTrnFile(CompressorState& state, const char* path);

// Closes `handle` when it is a source or output handle that this state gave
// and has not closed since (0, or -1 when the close failed); any other number
// closes nothing and gives -1. Forgets the source either way.
std::int32_t DisableTrnFile(CompressorState& state, std::int32_t handle);

// (C + 1) * R of the grid file at `path`: the number of cells to convert. 0
// when the file cannot be opened, its header is incomplete, a count is
// negative or the product does not fit an int32.
std::int32_t GetUnitCnt(const char* path);

// Creates or truncates the output, copies the source's prefix (the first
// 4C + 8 bytes, as far as the source has them) into it, and creates the
// scratch file in the current directory under a name of its own. Returns the
// output handle, or a negative value when the output cannot be created, is
// the source itself or the host holds kHostHandleSlots handles already.
std::int32_t NewAGridFile(CompressorState& state, const char* path);

// Appends the zone count to the output and keeps it for cell conversion;
// gives the source's row and column counts.
void SecondPhaseWrite(CompressorState& state, std::int32_t zoneCount, std::int32_t n,
                      std::int32_t* rows, std::int32_t* cols);

// Gives the row and column counts and appends the int32 0 behind the zone
// table. Returns 4, or -1 when the write failed.
std::int32_t ThirdPhaseWrite(CompressorState& state, std::int32_t* rows, std::int32_t* cols);

// Converts source cell (col, row) against its zone's base and appends it.
// Returns 2; -1 when the cell's code lies outside -32768 ... 32766 or is not
// a number (the cell is written all the same, held as ConvertCell holds it),
// and -1 with nothing written when the write fails or the cell or its
// zone's base cannot be read.
std::int32_t ProcessIntTable(CompressorState& state, std::int32_t col, std::int32_t row);

// Closes and deletes the scratch file, closes `handle` as DisableTrnFile does
// (only a handle this state gave and has not closed since) and forgets the
// output. Returns the result of closing `handle` (0 / -1).
std::int32_t CloseAGridFile(CompressorState& state, std::int32_t handle);

// The zoned cell value of source height `value` over zone base `base`: 0 for
// |value| < 1e-10, else (value - base) * 10000 truncated toward zero and held
// within -32768 ... 32766, so that it never wraps and never reads as missing.
// A NaN gives 0. `held` tells whether the value was held (or was a NaN), so
// that the cell reads back as another height than the source's.
// Inline: writers of whole files convert every cell through it.
inline std::int16_t ConvertCell(float value, float base, bool& held) {
  held = false;
  if (static_cast<double>(std::fabs(value)) < 1e-10) return 0;
  const double units = (static_cast<double>(value) - static_cast<double>(base)) * 10000.0;
  held = true;
  if (std::isnan(units)) return 0;
  // trunc(units) below -32768 or above 32766, decided on units itself: a
  // call to trunc per cell costs more than the rest of the conversion.
  if (units <= -32769.0) return -32768;
  if (units >= 32767.0) return 32766;
  held = false;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(units));
}

inline std::int16_t ConvertCell(float value, float base) {
  bool held;
  return ConvertCell(value, base, held);
}

}  // namespace hovra
