// The exported functions: thin wrappers that run the subsystems on the one
// process-wide LibraryState. Nothing may escape as an exception.
#include "frame/initialise.h"
#include "frame/library_state.h"
#include "grid/grid_table.h"
#include "hovra32.h"
#include "lookup/height_lookup.h"

using hovra::g_library;

static_assert(sizeof(GridFileRecord) == hovra::kGridFileRecordSize, "record layout");
static_assert(sizeof(GridHeader) == hovra::kGridHeaderSize, "header layout");

extern "C" {

HOVRA_API void HOVRA_CALL hovra_init_new(void) {
  try {
    hovra::InitNew(g_library.table, g_library.model, g_library.moduleDirectory);
  } catch (...) {
    // Only memory exhaustion gets here; the table holds what was found.
  }
}

HOVRA_API int32_t HOVRA_CALL hovra_init(void) { return hovra::ClearSlotZero(g_library.table); }

HOVRA_API int32_t HOVRA_CALL GetGridFileTbl(int32_t slot, GridFileRecord* record) {
  return hovra::GetGridFileTbl(g_library.table, slot, reinterpret_cast<unsigned char*>(record));
}

HOVRA_API int32_t HOVRA_CALL GetUsedFiles(int32_t slot, char* name, GridFileRecord* record) {
  return hovra::GetUsedFiles(g_library.table, slot, name, reinterpret_cast<unsigned char*>(record));
}

HOVRA_API void HOVRA_CALL ClearUsedFiles(void) { hovra::ClearUsedFiles(g_library.table); }

HOVRA_API int32_t HOVRA_CALL GetDirGeoHt(double lon, double lat, double* height,
                                         unsigned char* kind) {
  return hovra::GetDirGeoHt(g_library.table, g_library.model, g_library.moduleDirectory, lon, lat,
                            height, kind);
}

}  // extern "C"
