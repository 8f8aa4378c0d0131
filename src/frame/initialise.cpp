#include "frame/initialise.h"

#include <new>

#include "grid/descriptions.h"
#include "grid/discovery.h"

namespace hovra {

void InitNew(GridTable& table, BuiltInModel& model, const char* dir) {
  // Every slot is emptied, not only the first: a rebuilt table must show
  // neither grids that are gone nor marks and descriptions of earlier ones.
  ResetGridTable(table);
  // Memory running out ends discovery with the grids found so far; the
  // built-in record still follows them, so every lookup has its answer.
  try {
    DiscoverGridFiles(table, dir);
  } catch (const std::bad_alloc&) {
  }
  BuildBuiltInModel(model);
  AppendBuiltInRecord(table);
  AttachDescriptions(table, dir);
}

}  // namespace hovra
