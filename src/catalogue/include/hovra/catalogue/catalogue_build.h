// Building the grid table of one directory: the grid files found by
// discovery, the built-in model's record behind them, and descriptions.
#pragma once

#include "hovra/catalogue/discovery.h"
#include "hovra/catalogue/grid_table.h"

namespace hovra {

// Empties the whole table, catalogues the grid files of `dir` (null: there
// is no directory, only the built-in record is made), appends the built-in
// record behind the grids and attaches the descriptions file's descriptions.
// When memory runs out during discovery the table holds the grids found
// until then, the built-in record behind them; with a `report` of what was
// passed over, which would be incomplete, std::bad_alloc is thrown instead.
void BuildCatalogue(GridTable& table, const char* dir, DiscoveryReport* report = nullptr);

}  // namespace hovra
