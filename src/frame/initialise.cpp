#include "frame/initialise.h"

#include "grid/descriptions.h"
#include "grid/discovery.h"

namespace hovra {

void InitNew(GridTable& table, BuiltInModel& model, const char* dir) {
  // Every slot is emptied, not only the first: a rebuilt table must show
  // neither grids that are gone nor marks and descriptions of earlier ones.
  ResetGridTable(table);
  DiscoverGridFiles(table, dir);
  BuildBuiltInModel(model);
  AppendBuiltInRecord(table);
  AttachDescriptions(table, dir);
}

}  // namespace hovra
