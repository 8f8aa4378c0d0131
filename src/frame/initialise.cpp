#include "frame/initialise.h"

#include <new>

#include "grid/descriptions.h"

namespace hovra {

void InitNew(GridTable& table, BuiltInModel& model, const char* dir, DiscoveryReport* report) {
  // Every slot is emptied, not only the first: a rebuilt table must show
  // neither grids that are gone nor marks and descriptions of earlier ones.
  ResetGridTable(table);
  // Memory running out ends discovery with the grids found so far; the
  // built-in record still follows them, so every lookup has its answer. A
  // caller that asked for a report learns of it instead, as its report would
  // be incomplete.
  try {
    DiscoverGridFiles(table, dir, report);
  } catch (const std::bad_alloc&) {
    if (report != nullptr) throw;
  }
  BuildBuiltInModel(model);
  AppendBuiltInRecord(table);
  AttachDescriptions(table, dir);
}

}  // namespace hovra
