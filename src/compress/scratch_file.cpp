/*
 * Appends zone bases as four-byte floats to a newly created file and mirrors them in a vector, so
 * the base appended as number z is both element z and the bytes at offset 4z. Creation comes
 * first, then appends in zone order, then reads, which the count of appended bases bounds in
 * either mode. Forgetting resets all of this for the next conversion.
 */
#include "scratch_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "hovra/format/byte_order.h"
#include "hovra/platform/names.h"

namespace hovra {

void CreateScratch(CompressorState& state) {
  char dir[os::kMaxPath];
  if (!os::GetCurrentDir(dir, sizeof dir)) return;
  // The serial grows with every attempt, so a name that is already taken is not tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "hovra-%lu-%lu.tmp",
                  static_cast<unsigned long>(os::ProcessId()),
                  static_cast<unsigned long>(++state.scratchSerial));
    char path[os::kMaxPath];
    if (!os::JoinPath(dir, name, path, sizeof path)) return;
    const os::Handle handle = os::CreateNew(path);
    if (handle >= 0) {
      state.scratch = handle;
      std::memcpy(state.scratchPath, path, std::strlen(path) + 1);
      return;
    }
  }
}

void ForgetScratch(CompressorState& state) {
  if (state.scratch >= 0) os::Close(state.scratch);
  state.scratch = os::kNoHandle;
  // The path is set only once CreateNew has succeeded, and clearing it keeps a repeated call from
  // removing anything.
  if (state.scratchPath[0] != '\0') os::Remove(state.scratchPath);
  state.scratchPath[0] = '\0';
  state.scratchBases.clear();
  state.scratchBaseCount = 0;
  state.scratchBasesHeld = true;
}

std::int32_t AppendScratchBase(CompressorState& state, float base) {
  unsigned char bytes[4];
  StoreF32(bytes, base);
  if (os::Append(state.scratch, bytes, sizeof bytes) != 4) return -1;
  ++state.scratchBaseCount;
  // After one failed push the copy stays off until ForgetScratch, as later bases would land at
  // wrong indexes.
  if (state.scratchBasesHeld) {
    try {
      state.scratchBases.push_back(base);
    } catch (const std::bad_alloc&) {
      // The file keeps every base; cell conversion reads them from there.
      state.scratchBasesHeld = false;
      state.scratchBases = {};
    }
  }
  return 4;
}

bool ReadScratchBase(const CompressorState& state, std::int32_t zone, float& base) {
  if (state.scratch < 0 || zone < 0 || static_cast<std::uint64_t>(zone) >= state.scratchBaseCount) {
    return false;
  }
  if (state.scratchBasesHeld) {
    base = state.scratchBases[static_cast<std::size_t>(zone)];
    return true;
  }
  unsigned char bytes[4];
  // Zone 5 is read from bytes 20 to 23.
  if (!os::ReadFully(state.scratch, bytes, sizeof bytes, 4 * static_cast<std::uint64_t>(zone))) {
    return false;
  }
  base = LoadF32(bytes);
  return true;
}

}  // namespace hovra
