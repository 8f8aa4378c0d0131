// The library's full initialisation: the grid table rebuilt from a directory.
#pragma once

#include "grid/discovery.h"
#include "grid/grid_table.h"
#include "lookup/builtin_model.h"

namespace hovra {

// Empties the whole table, catalogues the grid files of `dir` (null: there
// is no directory, only the built-in record is made), builds the built-in
// model, appends its record behind the grids and attaches the descriptions
// file's descriptions. When memory runs out during discovery the table holds
// the grids found until then, the built-in record behind them; with a
// `report`, which would be incomplete, std::bad_alloc is thrown instead.
// With a `report`, the entries that discovery passed over are listed in it.
void InitNew(GridTable& table, BuiltInModel& model, const char* dir,
             DiscoveryReport* report = nullptr);

}  // namespace hovra
