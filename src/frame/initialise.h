// The library's full initialisation: the grid table rebuilt from a directory.
#pragma once

#include "grid/grid_table.h"
#include "lookup/builtin_model.h"

namespace hovra {

// Empties the whole table, catalogues the grid files of `dir`, builds the
// built-in model, appends its record behind the grids and attaches the
// descriptions file's descriptions.
void InitNew(GridTable& table, BuiltInModel& model, const char* dir);

}  // namespace hovra
