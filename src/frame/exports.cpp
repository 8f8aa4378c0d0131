// The exported functions: thin wrappers that run the subsystems on the one
// process-wide LibraryState, each through Guarded, so that nothing thrown
// (only running out of memory can throw) ever crosses the C interface, and
// no floating-point exception is raised in the host, whatever it unmasked.
// GetDirGeoHt first tries the lookup that needs no guard.
#include "hovra/catalogue/grid_table.h"
#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/frame/library_state.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/float_environment.h"
#include "hovra/settings/settings.h"
#include "hovra32.h"

using hovra::g_library;

namespace {

// Runs one export's work with the host's floating-point exceptions masked;
// an exception becomes the export's failure result.
template <typename Result, typename Work>
Result Guarded(Result failure, Work&& work) noexcept {
  const hovra::os::MaskedFloatExceptions masked;
  try {
    return work();
  } catch (...) {
    return failure;
  }
}

// The same for an export without a result.
template <typename Work>
void Guarded(Work&& work) noexcept {
  const hovra::os::MaskedFloatExceptions masked;
  try {
    work();
  } catch (...) {
  }
}

// Asked for inside each export's work, so a call sees the directory as it stands then. The pointer
// leads into g_library and is not to be freed.
const char* Dir() { return hovra::OwnDirectory(g_library); }

// The C record is handed on as plain bytes, which the language allows for an object of any type.
// The caller keeps ownership of the record.
unsigned char* RecordBytes(GridFileRecord* record) {
  return reinterpret_cast<unsigned char*>(record);
}

}  // namespace

extern "C" {

// Passes no report, so InitNew settles for the grids found when memory runs out during discovery,
// instead of throwing.
HOVRA_API void HOVRA_CALL hovra_init_new(void) {
  Guarded([] { hovra::InitNew(g_library.table, g_library.model, Dir()); });
}

// The failure result differs between exports: 0 here and for the table queries, -1 for the height
// lookup. Keep each value when changing a wrapper, as callers of the C interface may test for it.
HOVRA_API int32_t HOVRA_CALL hovra_init(void) {
  return Guarded(0, [] { return hovra::ClearSlotZero(g_library.table); });
}

HOVRA_API int32_t HOVRA_CALL GetGridFileTbl(int32_t slot, GridFileRecord* record) {
  return Guarded(0,
                 [=] { return hovra::GetGridFileTbl(g_library.table, slot, RecordBytes(record)); });
}

HOVRA_API int32_t HOVRA_CALL GetUsedFiles(int32_t slot, char* name, GridFileRecord* record) {
  return Guarded(
      0, [=] { return hovra::GetUsedFiles(g_library.table, slot, name, RecordBytes(record)); });
}

HOVRA_API void HOVRA_CALL ClearUsedFiles(void) {
  Guarded([] { hovra::ClearUsedFiles(g_library.table); });
}

HOVRA_API int32_t HOVRA_CALL GetDirGeoHt(double lon, double lat, double* height,
                                         unsigned char* kind) {
  // Most lookups need no guard: reading the control words alone would cost a
  // built-in answer a fifth of its time.
  const std::int32_t quick =
      hovra::GetDirGeoHtUnguarded(g_library.table, g_library.model, lon, lat, height, kind);
  if (quick != hovra::kNeedsFloatGuard) return quick;
  return Guarded(-1, [=] {
    return hovra::GetDirGeoHt(g_library.table, g_library.model, Dir(), lon, lat, height, kind);
  });
}

// Compressor.

HOVRA_API int32_t HOVRA_CALL EnableTrnFile(const char* path) {
  // The compressor exports that take g_library.compressor share that one state, so what one call
  // leaves there is what the next one finds.
  return Guarded(-1, [=] { return hovra::EnableTrnFile(g_library.compressor, path); });
}

HOVRA_API int32_t HOVRA_CALL DisableTrnFile(int32_t handle) {
  return Guarded(-1, [=] { return hovra::DisableTrnFile(g_library.compressor, handle); });
}

// Works from the path alone and does not touch the shared compressor state.
HOVRA_API int32_t HOVRA_CALL GetUnitCnt(const char* path) {
  return Guarded(0, [=] { return hovra::GetUnitCnt(path); });
}

HOVRA_API void HOVRA_CALL GetIntvl(int32_t* rows, int32_t* cols) {
  Guarded([=] { hovra::GetIntvl(g_library.compressor, rows, cols); });
}

HOVRA_API void HOVRA_CALL SetIntvl(int32_t n) {
  Guarded([=] { hovra::SetIntvl(g_library.compressor, n); });
}

HOVRA_API int32_t HOVRA_CALL CheckZone(int32_t n, int32_t zone) {
  return Guarded(0, [=] { return hovra::CheckZone(g_library.compressor, n, zone); });
}

HOVRA_API int32_t HOVRA_CALL NewAGridFile(const char* path) {
  return Guarded(-1, [=] { return hovra::NewAGridFile(g_library.compressor, path); });
}

// Without a result, an exception here goes unreported, unlike in WriteZoneTable and
// ThirdPhaseWrite, which give -1.
HOVRA_API void HOVRA_CALL SecondPhaseWrite(int32_t zoneCount, int32_t n, int32_t* rows,
                                           int32_t* cols) {
  Guarded([=] { hovra::SecondPhaseWrite(g_library.compressor, zoneCount, n, rows, cols); });
}

HOVRA_API int32_t HOVRA_CALL WriteZoneTable(int32_t zone, int32_t n) {
  return Guarded(-1, [=] { return hovra::WriteZoneTable(g_library.compressor, zone, n); });
}

HOVRA_API int32_t HOVRA_CALL ThirdPhaseWrite(int32_t* rows, int32_t* cols) {
  return Guarded(-1, [=] { return hovra::ThirdPhaseWrite(g_library.compressor, rows, cols); });
}

HOVRA_API int32_t HOVRA_CALL ProcessIntTable(int32_t col, int32_t row) {
  return Guarded(-1, [=] { return hovra::ProcessIntTable(g_library.compressor, col, row); });
}

HOVRA_API int32_t HOVRA_CALL CloseAGridFile(int32_t handle) {
  return Guarded(-1, [=] { return hovra::CloseAGridFile(g_library.compressor, handle); });
}

// Settings.

HOVRA_API int32_t HOVRA_CALL Config_init(void) {
  // Needs no capture, since g_library and Dir are reachable at namespace scope.
  return Guarded(-1, [] { return hovra::Config_init(g_library.settings, Dir()); });
}

HOVRA_API void HOVRA_CALL GetConfigStru(ConfigStru* record) {
  Guarded(
      [=] { hovra::GetConfigStru(g_library.settings, reinterpret_cast<unsigned char*>(record)); });
}

// Casts here instead of through RecordBytes, which takes another record type and would drop the
// const.
HOVRA_API int32_t HOVRA_CALL update_convfig(const ConfigStru* record) {
  return Guarded(-1, [=] {
    return hovra::update_convfig(g_library.settings,
                                 reinterpret_cast<const unsigned char*>(record));
  });
}

}  // extern "C"
