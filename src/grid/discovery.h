// Grid discovery: the directory searches that fill the grid table with the
// grid files of one directory, in priority order.
#pragma once

#include "grid/grid_table.h"

namespace hovra {

// Runs the four lettered passes ("G??U*.G1", "G??P*.G1", "G??H*.G1",
// "G??A*.G1") and then the general pass ("*.g1") over `dir` (which ends in
// a separator), appending each usable grid file from slot gridFileCount on,
// at most kMaxGridFiles in all. No file stays open.
void DiscoverGridFiles(GridTable& table, const char* dir);

// Examines one file of `dir` and, when it is a usable zoned grid file,
// writes its record into slot gridFileCount and counts it. False, with the
// table unchanged, when the file is skipped.
bool TakeGridFile(GridTable& table, const char* dir, const char* name);

}  // namespace hovra
