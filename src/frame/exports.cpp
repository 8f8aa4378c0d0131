// The exported functions: thin wrappers that run the subsystems on the one
// process-wide LibraryState. Nothing may escape as an exception.
#include "compress/compression.h"
#include "compress/zone_blocks.h"
#include "frame/initialise.h"
#include "frame/library_state.h"
#include "grid/grid_table.h"
#include "hovra32.h"
#include "lookup/height_lookup.h"
#include "settings/settings.h"

using hovra::g_library;

static_assert(sizeof(GridFileRecord) == hovra::kGridFileRecordSize, "record layout");
static_assert(sizeof(GridHeader) == hovra::kGridHeaderSize, "header layout");
static_assert(sizeof(ConfigStru) == hovra::kConfigSize, "settings layout");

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

// Compressor. Calls that allocate (read buffers, the copy of the zone bases)
// report running out of memory as the failure they already have.

HOVRA_API int32_t HOVRA_CALL EnableTrnFile(const char* path) {
  return hovra::EnableTrnFile(g_library.compressor, path);
}

HOVRA_API int32_t HOVRA_CALL DisableTrnFile(int32_t handle) {
  return hovra::DisableTrnFile(g_library.compressor, handle);
}

HOVRA_API int32_t HOVRA_CALL GetUnitCnt(const char* path) { return hovra::GetUnitCnt(path); }

HOVRA_API void HOVRA_CALL GetIntvl(int32_t* rows, int32_t* cols) {
  hovra::GetIntvl(g_library.compressor, rows, cols);
}

HOVRA_API void HOVRA_CALL SetIntvl(int32_t n) { hovra::SetIntvl(g_library.compressor, n); }

HOVRA_API int32_t HOVRA_CALL CheckZone(int32_t n, int32_t zone) {
  try {
    return hovra::CheckZone(g_library.compressor, n, zone);
  } catch (...) {
    return 0;
  }
}

HOVRA_API int32_t HOVRA_CALL NewAGridFile(const char* path) {
  return hovra::NewAGridFile(g_library.compressor, path);
}

HOVRA_API void HOVRA_CALL SecondPhaseWrite(int32_t zoneCount, int32_t n, int32_t* rows,
                                           int32_t* cols) {
  hovra::SecondPhaseWrite(g_library.compressor, zoneCount, n, rows, cols);
}

HOVRA_API int32_t HOVRA_CALL WriteZoneTable(int32_t zone, int32_t n) {
  try {
    return hovra::WriteZoneTable(g_library.compressor, zone, n);
  } catch (...) {
    return -1;
  }
}

HOVRA_API int32_t HOVRA_CALL ThirdPhaseWrite(int32_t* rows, int32_t* cols) {
  return hovra::ThirdPhaseWrite(g_library.compressor, rows, cols);
}

HOVRA_API int32_t HOVRA_CALL ProcessIntTable(int32_t col, int32_t row) {
  try {
    return hovra::ProcessIntTable(g_library.compressor, col, row);
  } catch (...) {
    return -1;
  }
}

HOVRA_API int32_t HOVRA_CALL CloseAGridFile(int32_t handle) {
  return hovra::CloseAGridFile(g_library.compressor, handle);
}

// Settings.

HOVRA_API int32_t HOVRA_CALL Config_init(void) {
  return hovra::Config_init(g_library.settings, g_library.moduleDirectory);
}

HOVRA_API void HOVRA_CALL GetConfigStru(ConfigStru* record) {
  hovra::GetConfigStru(g_library.settings, reinterpret_cast<unsigned char*>(record));
}

HOVRA_API int32_t HOVRA_CALL update_convfig(const ConfigStru* record) {
  return hovra::update_convfig(g_library.settings, reinterpret_cast<const unsigned char*>(record));
}

}  // extern "C"
