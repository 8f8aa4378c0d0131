// The library's full initialisation: the grid table of a directory and the
// built-in model that answers where no grid does.
#pragma once

#include "hovra/catalogue/catalogue_build.h"
#include "hovra/lookup/builtin_model.h"

namespace hovra {

// Builds the catalogue of `dir` (BuildCatalogue, with its `report`) and the
// built-in model.
inline void InitNew(GridTable& table, BuiltInModel& model, const char* dir,
                    DiscoveryReport* report = nullptr) {
  BuildCatalogue(table, dir, report);
  BuildBuiltInModel(model);
}

}  // namespace hovra
