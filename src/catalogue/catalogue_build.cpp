#include "hovra/catalogue/catalogue_build.h"

#include <new>

#include "hovra/catalogue/descriptions.h"

namespace hovra {

void BuildCatalogue(GridTable& table, const char* dir, DiscoveryReport* report) {
  // Every slot is emptied, not only the first: a rebuilt table must show
  // neither grids that are gone nor marks and descriptions of earlier ones.
  ResetGridTable(table);
  // Memory running out ends discovery with the grids found so far; the
  // built-in record still follows them, so every lookup has its answer.
  try {
    DiscoverGridFiles(table, dir, report);
  } catch (const std::bad_alloc&) {
    if (report != nullptr) throw;
  }
  AppendBuiltInRecord(table);
  AttachDescriptions(table, dir);
}

}  // namespace hovra
