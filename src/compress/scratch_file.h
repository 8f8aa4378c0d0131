// The compressor's scratch file: a second copy of the output's zone bases,
// zone z at offset 4z, from which cell conversion takes each cell's base. It
// lies in the current directory under a name of its own, and a copy of its
// content is held in memory while memory allows.
#pragma once

#include <cstdint>

#include "hovra/compress/compressor_state.h"

namespace hovra {

// Creates the scratch file under a name no other file has, in the current
// directory, and keeps its full path. The handle stays negative when that is
// impossible; the zone table writes then report it.
void CreateScratch(CompressorState& state);

// Closes and deletes the scratch file this compressor created, wherever the
// current directory has moved since, and forgets its bases.
void ForgetScratch(CompressorState& state);

// Appends one zone base to the scratch file: 4, or -1 when the write failed.
std::int32_t AppendScratchBase(CompressorState& state, float base);

// The base of zone `zone` as the scratch file holds it: from memory, or read
// back from the file when memory ran out. False when it holds none for it.
bool ReadScratchBase(const CompressorState& state, std::int32_t zone, float& base);

}  // namespace hovra
