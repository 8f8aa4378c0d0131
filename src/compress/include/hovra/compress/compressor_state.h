// Everything the grid compressor keeps between its calls: the open files,
// the source grid's header, the zone count and block size, and the base of
// the last block that passed the range check.
#pragma once

#include <cstdint>
#include <vector>

#include "hovra/format/records.h"
#include "hovra/platform/platform.h"

namespace hovra {

// The most handles a host can hold from EnableTrnFile and NewAGridFile at
// once. A host needs two (a source and an output); with all of them open,
// those calls refuse to open another file.
inline constexpr int kHostHandleSlots = 16;

struct CompressorState {
  os::Handle source = os::kNoHandle;   // the float grid, from EnableTrnFile
  os::Handle output = os::kNoHandle;   // the zoned grid, from NewAGridFile
  os::Handle scratch = os::kNoHandle;  // the zone bases, written beside the output
  GridGeometry sourceHeader;           // the source's header
  std::int32_t zoneCount = 0;          // Z, from SecondPhaseWrite

  // The handles EnableTrnFile and NewAGridFile gave the host that no close
  // has closed since, the first hostHandleCount entries: the only ones that
  // DisableTrnFile and CloseAGridFile close.
  os::Handle hostHandles[kHostHandleSlots] = {};
  int hostHandleCount = 0;

  float blockWidth = 1000.0f;     // W = C / n
  float blockHeight = 1000.0f;    // H = R / n
  float currentBase = -10000.0f;  // base of the last block that passed

  // The scratch file this library created, by full path, so that closing
  // deletes exactly it wherever the current directory has moved since.
  char scratchPath[os::kMaxPath] = {};
  std::uint32_t scratchSerial = 0;
  // The bases appended to the scratch file, and while scratchBasesHeld their
  // copy in memory, so that cell conversion need not read them back.
  std::uint64_t scratchBaseCount = 0;
  bool scratchBasesHeld = true;
  std::vector<float> scratchBases;

  // Read-ahead window over the source: sourceWindowLength bytes from
  // sourceWindowOffset on, in a buffer allocated at the first read.
  std::vector<unsigned char> sourceWindow;
  std::uint64_t sourceWindowOffset = 0;
  std::size_t sourceWindowLength = 0;
};

}  // namespace hovra
