// Everything the library keeps between calls, in one plain struct. The
// exported functions work on the one process-wide instance; tests and tools
// may make their own.
#pragma once

#include "hovra/catalogue/grid_table.h"
#include "hovra/compress/compressor_state.h"
#include "hovra/lookup/builtin_model.h"
#include "hovra/platform/platform.h"
#include "hovra/settings/settings.h"

namespace hovra {

struct LibraryState {
  // The library file's directory, ending in a separator, when the load hook
  // could tell it; while it is unknown the library seeks none of its own
  // files, rather than taking whatever lies in the current directory.
  char moduleDirectory[os::kMaxPath] = {};
  bool moduleDirectoryKnown = false;
  GridTable table;
  BuiltInModel model;
  CompressorState compressor;
  SettingsState settings;
};

// The process-wide instance behind the exported functions. Zero-initialised
// at compile time, before the load hook runs.
extern LibraryState g_library;

// The directory in which `state` seeks its own files: null while it is
// unknown, which every subsystem takes as "no directory".
inline const char* OwnDirectory(const LibraryState& state) {
  return state.moduleDirectoryKnown ? state.moduleDirectory : nullptr;
}

}  // namespace hovra
