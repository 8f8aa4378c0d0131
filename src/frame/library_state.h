// Everything the library keeps between calls, in one plain struct. The
// exported functions work on the one process-wide instance; tests and tools
// may make their own.
#pragma once

#include "compress/compressor_state.h"
#include "grid/grid_table.h"
#include "lookup/builtin_model.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace hovra {

struct LibraryState {
  char moduleDirectory[os::kMaxPath] = {};  // ends in a separator, or empty
  GridTable table;
  BuiltInModel model;
  CompressorState compressor;
  SettingsState settings;
};

// The process-wide instance behind the exported functions. Zero-initialised
// at compile time, before the load hook runs.
extern LibraryState g_library;

}  // namespace hovra
